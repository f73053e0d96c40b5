/*
 * Parses the static camera list from text or from a file read whole, one camera per line as
 * name|host|port. Blank lines and lines starting with # after trimming are skipped, and a bar can
 * be kept inside a field as \|. A line with more than three fields, or without a name or host,
 * throws an invalid-syntax error quoting its start. A host that cannot be resolved just leaves its
 * line out. The file is checked against kMaxStaticIpConfigurationFileSize before it is read.
 */
#include "VrexTransportStaticIpConfiguration.h"

#include "QuonPlatformGeneral_Win.h"
#include "QuonUniversalEncoding.h"
#include "QuonUniversalError.h"
#include "QuonUniversalFormatString.h"
#include "QuonUniversalTrim.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace Quon {
namespace Vrex {
namespace Transport {

namespace {

// A line with more than two bars is malformed.
const std::size_t kFieldsPerLine = 3;
// How much of a malformed line its error quotes.
const std::size_t kQuotedLineLength = 40;

std::string TrimBlanks(const std::string& text)
{
    return Universal::Trim(text, Universal::kTrimStart | Universal::kTrimEnd).GetString();
}

// The line's first bytes for an error text, never ending inside a UTF-8 sequence.
std::string QuotedStart(const std::string& line)
{
    // Example: if the byte at index 40 continues a character that starts at 39, end moves back to
    // 39 and that character is left out whole.
    if (line.size() <= kQuotedLineLength)
        return line;
    std::size_t end = kQuotedLineLength;
    while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80)
        --end;
    return line.substr(0, end);
}

[[noreturn]] void ThrowMalformedLine(std::uint64_t lineNumber, const std::string& line)
{
    const Universal::FormatString context(L"static IP configuration (line %llu: \"%.40hs ...\")",
                                          static_cast<unsigned long long>(lineNumber), QuotedStart(line).c_str());
    Universal::LogAndThrowModuleError(Universal::ModuleError(Universal::kErrorInvalidSyntax, context.GetString()),
                                      nullptr);
}

// Splits at the bars that no backslash escapes; the fields keep their backslashes.
std::vector<std::string> SplitRawFields(const std::string& line)
{
    // Starts with one empty field, so a line without bars yields one field, and "a||" yields "a",
    // "" and "". Example: "a\|b|c" gives "a\|b" and "c".
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            fields.back() += line[i];
            fields.back() += line[++i];
        } else if (line[i] == '|') {
            fields.emplace_back();
        } else {
            fields.back() += line[i];
        }
    }
    return fields;
}

// Trims the raw field, then resolves its escapes; a backslash with nothing after it stays.
std::string FieldText(const std::string& rawField)
{
    // Trimming comes before unescaping: " x\|y " becomes "x|y".
    const std::string trimmed = TrimBlanks(rawField);
    std::string text;
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
        if (trimmed[i] == '\\' && i + 1 < trimmed.size())
            ++i;
        text += trimmed[i];
    }
    return text;
}

void ParseLine(const std::string& rawLine, std::uint64_t lineNumber, std::vector<TcpMoniker>& monikers)
{
    const std::string line = TrimBlanks(rawLine);
    if (line.empty() || line[0] == '#')
        return;
    const std::vector<std::string> rawFields = SplitRawFields(line);
    // Two fields pass, and so does one, but a lone field then fails on the empty host.
    if (rawFields.size() > kFieldsPerLine)
        ThrowMalformedLine(lineNumber, line);
    const std::string name = FieldText(rawFields[0]);
    const std::string host = rawFields.size() > 1 ? FieldText(rawFields[1]) : std::string();
    const std::string port = rawFields.size() > 2 ? FieldText(rawFields[2]) : std::string();
    if (name.empty() || host.empty())
        ThrowMalformedLine(lineNumber, line);
    TcpMoniker moniker;
    // MakeTcpMoniker returns false for an unresolvable host, and the line is dropped without
    // error.
    if (MakeTcpMoniker(moniker, name.c_str(), host.c_str(), port.c_str()))
        monikers.push_back(moniker);
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

[[noreturn]] void ThrowCannotRead(const wchar_t* path)
{
    // errno is read first, before formatting the context can change it.
    const std::uint32_t error = static_cast<std::uint32_t>(errno);
    const Universal::FormatString context(L"Cannot read file \"%ls\"", path);
    Universal::LogAndThrowStandardError(Universal::StandardError(error, context.GetString()), nullptr);
}

} // namespace

std::vector<TcpMoniker> ParseStaticIpConfiguration(const char* text)
{
    std::vector<TcpMoniker> monikers;
    if (text == nullptr)
        return monikers;
    std::uint64_t lineNumber = 1;
    for (const char* line = text;; ++lineNumber) {
        // \r and \n each end a line, so a CRLF pair leaves an empty line between them, which
        // ParseLine skips.
        const char* end = line + std::strcspn(line, "\r\n");
        ParseLine(std::string(line, end), lineNumber, monikers);
        // The last line needs no terminator; an empty text makes one empty line and an empty
        // result.
        if (*end == '\0')
            break;
        line = end + 1;
    }
    return monikers;
}

std::vector<TcpMoniker> ReadStaticIpConfigurationFile(const char* path)
{
    // A null or empty path gives an empty list, which ReplaceStaticList then installs.
    if (path == nullptr || path[0] == '\0')
        return std::vector<TcpMoniker>();
    const Universal::WCharString widePath(path, Universal::kEncodingUtf8);
    // Binary mode keeps each \r, which the line splitting handles.
    const std::unique_ptr<std::FILE, FileCloser> file(Platform::OpenFile(widePath.GetString(), L"rb"));
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        ThrowCannotRead(widePath.GetString());
    const long size = std::ftell(file.get());
    if (size < 0)
        ThrowCannotRead(widePath.GetString());
    if (size > kMaxStaticIpConfigurationFileSize) {
        const Universal::FormatString context(L"File \"%ls\" is too large", widePath.GetString());
        Universal::LogAndThrowModuleError(Universal::ModuleError(Universal::kErrorLimitExceeded, context.GetString()),
                                          nullptr);
    }
    if (std::fseek(file.get(), 0, SEEK_SET) != 0)
        ThrowCannotRead(widePath.GetString());
    // The std::string keeps a terminating zero after the bytes, where the parse stops. A zero byte
    // inside the file also ends the parse at that point.
    std::string text(static_cast<std::size_t>(size), '\0');
    if (size > 0 && std::fread(&text[0], 1, text.size(), file.get()) != text.size())
        ThrowCannotRead(widePath.GetString());
    return ParseStaticIpConfiguration(text.c_str());
}

} // namespace Transport
} // namespace Vrex
} // namespace Quon
