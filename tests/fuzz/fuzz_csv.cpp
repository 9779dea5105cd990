// The presets tool's CSV reader on arbitrary bytes: it reads records or refuses with a CsvError
// naming a line and column inside the file; what it read, written back with CsvText, reads
// again as the same records.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "Csv.h"

using namespace tessaro::presets;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const int lines = 1 + static_cast<int>(std::count(bytes.begin(), bytes.end(), '\n'));
    std::vector<CsvRecord> records;
    try {
        records = ReadCsv(bytes);
    } catch (const CsvError& e) {
        if (e.line < 1 || e.line > lines || e.column < 1) std::abort();
        return 0;
    }
    std::string again;
    for (const CsvRecord& r : records) {
        if (r.fields.empty() || r.line < 1 || r.line > lines) std::abort();
        for (size_t c = 0; c < r.fields.size(); ++c) {
            const CsvField& f = r.fields[c];
            if (c) again += ',';
            // A lone empty field would be an empty line, which the reader skips.
            if (f.quoted || !f.text.empty() || r.fields.size() == 1) again += CsvText(f.text);
        }
        again += '\n';
    }
    const std::vector<CsvRecord> back = ReadCsv(again);
    if (back.size() != records.size()) std::abort();
    for (size_t r = 0; r < records.size(); ++r) {
        if (back[r].fields.size() != records[r].fields.size()) std::abort();
        for (size_t c = 0; c < records[r].fields.size(); ++c) {
            const CsvField& a = records[r].fields[c];
            const CsvField& b = back[r].fields[c];
            if (a.text != b.text) std::abort();
            if (a.text.empty() && records[r].fields.size() > 1 && a.quoted != b.quoted)
                std::abort();
        }
    }
    return 0;
}
