#pragma once
// One value bound to a statement of the database layer: null, a 64-bit integer or a text.

#include <cstdint>
#include <string>

class CADOParameter
{
public:
    enum
    {
        TYPE_NULL = 0,
        TYPE_INTEGER = 1,
        TYPE_TEXT = 2
    };

    CADOParameter() = default;
    CADOParameter(int value) : m_type(TYPE_INTEGER), m_integer(value) {}
    CADOParameter(int64_t value) : m_type(TYPE_INTEGER), m_integer(value) {}
    CADOParameter(std::string value) : m_type(TYPE_TEXT), m_text(std::move(value)) {}
    CADOParameter(const char* value) : m_type(TYPE_TEXT), m_text(value ? value : "") {}

    int GetType() const { return m_type; }
    int64_t GetInteger() const { return m_integer; }
    const std::string& GetText() const { return m_text; }

private:
    int m_type = TYPE_NULL;
    int64_t m_integer = 0;
    std::string m_text;
};
