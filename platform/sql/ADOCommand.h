#pragma once
// A statement of the database layer with parameters bound in order to its '?' places, for statements that
// return no rows (a select with parameters is opened by CADORecordset). Every value from outside travels as
// a parameter, never inside the text. One statement per text: a text holding more is refused.

#include <string>
#include <vector>

#include "platform/sql/ADODatabase.h"

class CADOCommand
{
public:
    CADOCommand(CADODatabase* database, std::string sql) : m_database(database), m_sql(std::move(sql)) {}

    CADOCommand& AddParameter(CADOParameter parameter)
    {
        m_parameters.push_back(std::move(parameter));
        return *this;
    }
    void ClearParameters() { m_parameters.clear(); }

    // Runs the statement; returns the number of rows it changed. Throws CADOException.
    int Execute();

    CADODatabase* GetDatabase() const { return m_database; }
    const std::string& GetText() const { return m_sql; }
    const std::vector<CADOParameter>& GetParameters() const { return m_parameters; }

private:
    CADODatabase* m_database;
    std::string m_sql;
    std::vector<CADOParameter> m_parameters;
};
