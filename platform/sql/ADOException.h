#pragma once
// The exception of the database layer: raised by a failing statement, transaction call or record-set open,
// and caught in the services layer where the statement was run.

#include <exception>
#include <string>

class CADOException : public std::exception
{
public:
    CADOException(int code, std::string message) : m_code(code), m_message(std::move(message)) {}
    const char* what() const noexcept override { return m_message.c_str(); }
    // The SQLite result code of the failure (extended where SQLite gives one).
    int GetCode() const { return m_code; }
    const std::string& GetErrorMessage() const { return m_message; }

private:
    int m_code;
    std::string m_message;
};
