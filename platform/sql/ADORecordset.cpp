/*
 * Runs a select and copies every result row into memory, so the caller walks a finished list.
 * Opening stores the column names folded to lower case and one value per cell, tagged as integer,
 * real, text or null. Find maps a column name to its value in the current row, and each
 * GetFieldValue overload converts that value to the caller's type. Close empties everything and
 * runs before each open, so a failed reopen keeps no rows from the previous one.
 */
#include "platform/sql/ADORecordset.h"

#include <sqlite3.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <memory>

namespace {

std::string Lower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

} // namespace

void CADORecordset::Open(const std::string& sql)
{
    Run(sql, {});
}

void CADORecordset::Open(const CADOCommand& command)
{
    Run(command.GetText(), command.GetParameters());
}

void CADORecordset::Close()
{
    m_columns.clear();
    m_rows.clear();
    m_current = 0;
    m_open = false;
}

void CADORecordset::Run(const std::string& sql, const std::vector<CADOParameter>& parameters)
{
    Close();
    if (!m_database)
        throw CADOException(SQLITE_MISUSE, "record set without a database");
    CStatementLease statement(*m_database, sql, parameters);
    int count = sqlite3_column_count(statement.get());
    for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(statement.get(), i);
        // Names are stored folded so that Find can compare them with one folded lookup name; a
        // null name becomes an empty one.
        m_columns.push_back(Lower(name ? name : ""));
    }
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        std::vector<CValue> row(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            CValue& value = row[static_cast<size_t>(i)];
            switch (sqlite3_column_type(statement.get(), i)) {
            case SQLITE_INTEGER:
                value.m_type = VALUE_INTEGER;
                value.m_integer = sqlite3_column_int64(statement.get(), i);
                break;
            case SQLITE_FLOAT:
                value.m_type = VALUE_REAL;
                value.m_real = sqlite3_column_double(statement.get(), i);
                break;
            case SQLITE_NULL:
                break;
            default: {
                // Any other type, text or blob, is kept as bytes. The text is fetched before its
                // byte count, and that count, not a terminating zero, sets the length.
                const unsigned char* text = sqlite3_column_text(statement.get(), i);
                int bytes = sqlite3_column_bytes(statement.get(), i);
                value.m_type = VALUE_TEXT;
                if (text && bytes > 0)
                    value.m_text.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(bytes));
                break;
            }
            }
        }
        m_rows.push_back(std::move(row));
    }
    // Any end other than SQLITE_DONE is an error met part-way through; the rows read so far are
    // dropped before the code goes to the database's Fail.
    if (rc != SQLITE_DONE) {
        Close();
        m_database->Fail(rc, sql);
    }
    m_open = true;
}

const CADORecordset::CValue* CADORecordset::Find(const std::string& column) const
{
    // There is no current row in an empty set, or after MoveNext has passed the last row.
    if (m_current >= m_rows.size())
        return nullptr;
    std::string wanted = Lower(column);
    for (size_t i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i] == wanted)
            return &m_rows[m_current][i];
    }
    return nullptr;
}

bool CADORecordset::GetFieldValue(const std::string& column, int64_t& value) const
{
    const CValue* found = Find(column);
    if (!found)
        return false;
    switch (found->m_type) {
    case VALUE_INTEGER:
        value = found->m_integer;
        return true;
    // 3.0 gives 3, while 3.5, 1e19 and NaN give false; the upper bound is exclusive because 2^63
    // is one past the largest int64.
    case VALUE_REAL:
        // Only a whole number inside the 64-bit range converts.
        if (!std::isfinite(found->m_real) || std::trunc(found->m_real) != found->m_real ||
            found->m_real < -9223372036854775808.0 || found->m_real >= 9223372036854775808.0)
            return false;
        value = static_cast<int64_t>(found->m_real);
        return true;
    case VALUE_TEXT: {
        const char* first = found->m_text.data();
        const char* last = first + found->m_text.size();
        int64_t parsed = 0;
        // Only an optional minus sign and digits are accepted, and the whole text must be used:
        // "42" and "-7" convert, but " 42", "+42" and "42x" do not.
        auto [end, error] = std::from_chars(first, last, parsed);
        if (error != std::errc() || end != last || first == last)
            return false;
        value = parsed;
        return true;
    }
    default:
        return false;
    }
}

bool CADORecordset::GetFieldValue(const std::string& column, int& value) const
{
    int64_t wide = 0;
    // This reads through the 64-bit overload and then narrows: 3000000000 reads as an int64 but is
    // above INT_MAX, so the result is false and value is left untouched.
    if (!GetFieldValue(column, wide) || wide < INT_MIN || wide > INT_MAX)
        return false;
    value = static_cast<int>(wide);
    return true;
}

bool CADORecordset::GetFieldValue(const std::string& column, std::string& value) const
{
    const CValue* found = Find(column);
    if (!found)
        return false;
    switch (found->m_type) {
    case VALUE_TEXT:
        value = found->m_text;
        return true;
    case VALUE_INTEGER:
        value = std::to_string(found->m_integer);
        return true;
    case VALUE_REAL:
        // std::to_string prints a double with six decimals, so 2.5 reads as "2.500000".
        value = std::to_string(found->m_real);
        return true;
    default:
        return false;
    }
}
