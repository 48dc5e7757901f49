#include "tools/json_value.h"

#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace {

class JsonParser {
public:
    explicit JsonParser(const std::string &source) : s(source) {}

    JsonValue Document()
    {
        JsonValue value = Value();
        Space();
        if (at != s.size())
            Fail("text after the value");
        return value;
    }

    size_t Position() const { return at; }

private:
    [[noreturn]] void Fail(const std::string &what) { throw std::runtime_error(what + " at offset " + std::to_string(at)); }

    void Space()
    {
        while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at])))
            ++at;
    }

    bool Take(const std::string &word)
    {
        if (s.compare(at, word.size(), word) != 0)
            return false;
        at += word.size();
        return true;
    }

    JsonValue Value()
    {
        Space();
        if (at >= s.size())
            Fail("unexpected end");
        JsonValue v;
        const char c = s[at];
        if (c == '{')
            return Object();
        if (c == '[')
            return Array();
        if (c == '"') {
            v.kind = JsonValue::Kind::String;
            v.text = String();
        } else if (Take("true")) {
            v.kind = JsonValue::Kind::Bool;
            v.boolean = true;
        } else if (Take("false")) {
            v.kind = JsonValue::Kind::Bool;
        } else if (Take("null")) {
            v.kind = JsonValue::Kind::Null;
        } else {
            v.kind = JsonValue::Kind::Number;
            v.number = Number();
        }
        return v;
    }

    double Number()
    {
        const size_t start = at;
        if (at < s.size() && s[at] == '-')
            ++at;
        if (at >= s.size() || !std::isdigit(static_cast<unsigned char>(s[at])))
            Fail("not a value");
        while (at < s.size() && (std::isdigit(static_cast<unsigned char>(s[at])) || std::string(".eE+-").find(s[at]) != std::string::npos))
            ++at;
        char *end = nullptr;
        const std::string digits = s.substr(start, at - start);
        const double value = std::strtod(digits.c_str(), &end);
        if (*end)
            Fail("bad number '" + digits + "'");
        return value;
    }

    std::string String()
    {
        ++at; // the opening quote
        std::string out;
        while (at < s.size() && s[at] != '"') {
            if (static_cast<unsigned char>(s[at]) < 0x20)
                Fail("control character in a string");
            if (s[at] == '\\') {
                ++at;
                if (at >= s.size())
                    Fail("unfinished escape");
                const char e = s[at];
                if (e == 'u') {
                    if (at + 4 >= s.size())
                        Fail("short \\u escape");
                    out += static_cast<char>(std::strtol(s.substr(at + 1, 4).c_str(), nullptr, 16));
                    at += 4;
                } else {
                    const std::string from = "\"\\/bfnrt", to = "\"\\/\b\f\n\r\t";
                    const size_t i = from.find(e);
                    if (i == std::string::npos)
                        Fail("bad escape");
                    out += to[i];
                }
                ++at;
            } else {
                out += s[at++];
            }
        }
        if (at >= s.size())
            Fail("unfinished string");
        ++at;
        return out;
    }

    JsonValue Array()
    {
        JsonValue v;
        v.kind = JsonValue::Kind::Array;
        ++at;
        Space();
        if (Take("]"))
            return v;
        for (;;) {
            v.items.push_back(Value());
            Space();
            if (Take("]"))
                return v;
            if (!Take(","))
                Fail("expected , or ]");
        }
    }

    JsonValue Object()
    {
        JsonValue v;
        v.kind = JsonValue::Kind::Object;
        ++at;
        Space();
        if (Take("}"))
            return v;
        for (;;) {
            Space();
            if (at >= s.size() || s[at] != '"')
                Fail("expected a key");
            const std::string key = String();
            Space();
            if (!Take(":"))
                Fail("expected :");
            if (!v.fields.emplace(key, Value()).second)
                Fail("duplicate key '" + key + "'");
            Space();
            if (Take("}"))
                return v;
            if (!Take(","))
                Fail("expected , or }");
        }
    }

    const std::string &s;
    size_t at = 0;
};

} // namespace

const JsonValue &JsonValue::operator[](const std::string &key) const
{
    static const JsonValue none;
    auto it = fields.find(key);
    return it == fields.end() ? none : it->second;
}

std::optional<JsonValue> ParseJson(const std::string &text, std::string *error)
{
    try {
        return JsonParser(text).Document();
    } catch (const std::exception &e) {
        if (error)
            *error = e.what();
        return std::nullopt;
    }
}
