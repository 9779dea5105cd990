// The CSV reader and writer of the presets tool; see Csv.h.
#include "Csv.h"

#include "support/Text.h"

namespace tessaro::presets {

// Reads CSV text into records in one forward pass over the bytes, and quotes single texts for
// writing. ReadCsv handles one field per turn of its outer loop; endField moves the finished field
// into the current record and endRecord moves that record into the result, both leaving fresh
// objects behind. The running line number and the count of finished fields give each CsvError its
// place. CsvText is the counterpart for output and doubles the quotes that ReadCsv folds back into
// one.
CsvError::CsvError(int line, int column, const std::string& reason)
    : std::runtime_error(reason), line(line), column(column) {}

std::vector<CsvRecord> ReadCsv(std::string_view text) {
    size_t i = 0;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
    int line = 1;
    std::vector<CsvRecord> records;
    CsvRecord record;
    CsvField field;
    bool fieldOpen = false;  // a field has begun on this record (or a comma was seen)

    auto lineEndLength = [&](size_t k) -> size_t {  // length of a line end at k, 0 if none
        if (text[k] == '\n') return 1;
        if (text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n') return 2;
        return 0;
    };
    // The field being read is not yet in the record, hence the one added: with two fields
    // finished, a fault is reported in column 3.
    auto column = [&] { return static_cast<int>(record.fields.size()) + 1; };
    auto endField = [&] {
        record.fields.push_back(std::move(field));
        field = CsvField{};
    };
    auto endRecord = [&] {
        // A blank line has neither an open field nor finished ones and gives no record. A line
        // "a," gives two fields, because the comma set fieldOpen, and a line of just two quotes
        // gives one empty quoted field.
        if (fieldOpen || !record.fields.empty()) {
            endField();
            records.push_back(std::move(record));
        }
        record = CsvRecord{};
        fieldOpen = false;
    };

    while (i < text.size()) {
        if (!fieldOpen && record.fields.empty()) record.line = line;
        field.line = line;
        if (text[i] == '"') {
            // Line ends inside the quotes move the running line on, so the start is kept for the
            // message about a missing closing quote.
            const int startLine = line;
            field.quoted = true;
            ++i;
            while (true) {
                if (i >= text.size())
                    throw CsvError(startLine, column(),
                                   "the quoted field that begins here is never closed");
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field.text += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                // Counting the LF alone takes CR LF as one line too; both characters stay in the
                // field's text.
                if (text[i] == '\n') ++line;
                const size_t n = Utf8ZeichenLaenge(text, i);
                if (n == 0) throw CsvError(line, column(), "the text is not UTF-8");
                field.text.append(text.substr(i, n));
                i += n;
            }
            fieldOpen = true;
            if (i < text.size() && text[i] != ',' && lineEndLength(i) == 0)
                throw CsvError(line, column(),
                               "only a comma or the end of the line may follow a closing quote");
        } else {
            // An empty bare field leaves this loop at once with fieldOpen unchanged, which is how
            // a blank line stays recognisable.
            while (i < text.size() && text[i] != ',' && lineEndLength(i) == 0) {
                if (text[i] == '"')
                    throw CsvError(line, column(),
                                   "a quote inside a field that does not begin with one; quote the "
                                   "whole field and double the quotes inside it");
                if (text[i] == '\r')
                    throw CsvError(line, column(), "a carriage return that does not end the line");
                const size_t n = Utf8ZeichenLaenge(text, i);
                if (n == 0) throw CsvError(line, column(), "the text is not UTF-8");
                field.text.append(text.substr(i, n));
                i += n;
                fieldOpen = true;
            }
        }
        if (i >= text.size()) break;
        if (text[i] == ',') {
            endField();
            fieldOpen = true;
            ++i;
            continue;
        }
        i += lineEndLength(i);
        endRecord();
        ++line;
    }
    // Takes in a last line that has no line end; after a final line end it adds nothing.
    endRecord();
    return records;
}

std::string CsvText(std::string_view text) {
    // A byte order mark at the start of a file is skipped on reading; quoted, a text that
    // begins with one keeps it even as the file's first field.
    bool needsQuotes = text.empty() || text.front() == ' ' || text.back() == ' ' ||
                       text.substr(0, 3) == "\xEF\xBB\xBF";
    for (char c : text)
        if (c == ',' || c == '"' || c == '\r' || c == '\n') needsQuotes = true;
    if (!needsQuotes) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

}  // namespace tessaro::presets
