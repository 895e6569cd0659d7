#pragma once
// What the portable file readers and writers need from the platform: open a path, read, write, take
// the length and close, reporting every failure. Paths are std::filesystem::path, so the Windows
// implementation opens them through the wide file calls and a path outside the ANSI code page
// still opens; the host implementation opens them with fopen.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace Vorq
{

// One open file. Destroying an open file closes it without reporting.
class File
{
public:
    virtual ~File() = default;

    // Up to size bytes from the current position; the number of bytes read (0 at the end).
    virtual size_t Read(void* buffer, size_t size) = 0;
    // True when every byte was taken.
    virtual bool Write(const void* data, size_t size) = 0;
    // The length in bytes, measured from the end of the file; the position afterwards is the start.
    // Negative when the length cannot be taken.
    virtual int64_t Length() = 0;
    // Flushes and closes; false when buffered bytes could not be written or the close failed.
    virtual bool Close() = 0;
};

class FileSystem
{
public:
    enum class Mode
    {
        ReadBinary,
        // The platform's line-end translation applies (none on the host).
        ReadText,
        // Creates or truncates; the platform's line-end translation applies.
        WriteText,
    };

    // Null when the file cannot be opened.
    virtual std::unique_ptr<File> Open(const std::filesystem::path& path, Mode mode) = 0;

    // The platform's files.
    static FileSystem& System();

protected:
    ~FileSystem() = default;
};

// A path as text for messages: in the thread's ANSI code page on Windows (characters it lacks become
// "?"), the path's own bytes on the host.
std::string PathText(const std::filesystem::path& path);

} // namespace Vorq
