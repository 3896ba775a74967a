#pragma once
// The rows of one select of the database layer. The rows are read in full when the set is opened, so no
// statement stays open (and holds the file) while the caller walks them. Columns are found by name without
// regard to letter case; with two columns of one name the first counts.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sql/ADOCommand.h"

class CADORecordset
{
public:
    explicit CADORecordset(CADODatabase* database) : m_database(database) {}

    // Runs a select without parameters, or a command's text with its parameters. Throws CADOException.
    void Open(const std::string& sql);
    void Open(const CADOCommand& command);
    void Close();
    bool IsOpen() const { return m_open; }

    int GetRecordCount() const { return static_cast<int>(m_rows.size()); }
    bool IsEOF() const { return m_current >= m_rows.size(); }
    void MoveNext()
    {
        if (m_current < m_rows.size())
            ++m_current;
    }
    void MoveFirst() { m_current = 0; }

    // Reads a column of the current row. False when there is no current row, no such column, the value is
    // null, or it does not fit: a text that is not a whole number, a number beyond the target's range.
    bool GetFieldValue(const std::string& column, int& value) const;
    bool GetFieldValue(const std::string& column, int64_t& value) const;
    bool GetFieldValue(const std::string& column, std::string& value) const;

private:
    enum
    {
        VALUE_NULL = 0,
        VALUE_INTEGER = 1,
        VALUE_REAL = 2,
        VALUE_TEXT = 3
    };

    struct CValue
    {
        int m_type = VALUE_NULL;
        int64_t m_integer = 0;
        double m_real = 0.0;
        std::string m_text;
    };

    void Run(const std::string& sql, const std::vector<CADOParameter>& parameters);
    const CValue* Find(const std::string& column) const;

    CADODatabase* m_database;
    std::vector<std::string> m_columns; // lower case
    std::vector<std::vector<CValue>> m_rows;
    size_t m_current = 0;
    bool m_open = false;
};
