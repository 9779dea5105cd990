// CSV as RFC 4180 has it (comma separator, double quotes, doubled quotes inside them), UTF-8,
// with the place of every field kept so that a refusal can name its line and column.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro::presets {

struct CsvField {
    std::string text;
    bool quoted = false;  // an empty quoted field is an empty text, an empty bare one is no value
    int line = 0;         // where the field begins
};

struct CsvRecord {
    int line = 0;
    std::vector<CsvField> fields;
};

class CsvError : public std::runtime_error {
  public:
    CsvError(int line, int column, const std::string& reason);
    int line, column;
};

// The records of a whole file. Lines end in LF or CR LF; a byte order mark at the start is
// skipped; empty lines are skipped. Malformed quoting and text that is not UTF-8 throw
// CsvError with the line and the column (the field's number, from 1).
std::vector<CsvRecord> ReadCsv(std::string_view text);

// A text field as written: quoted when it is empty (so it is not read back as no value) or
// holds a comma, a quote, a line end or blanks at either end, or begins with a byte order mark.
std::string CsvText(std::string_view text);

}  // namespace tessaro::presets
