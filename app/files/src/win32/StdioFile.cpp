// Windows: wide paths through _wfopen, 64-bit positions through _fseeki64 and _ftelli64.
#include "../StdioFile.h"

#include "AnsiText.h"

namespace Vorq
{

std::unique_ptr<File> StdioFileSystem::Open(const std::filesystem::path& path, Mode mode)
{
    // ReadBinary maps to "rb", ReadText to "rt", and any other mode to "wt"; the path is passed as
    // UTF-16.
    const wchar_t* modeText = mode == Mode::ReadBinary ? L"rb" : mode == Mode::ReadText ? L"rt" : L"wt";
    std::FILE* stream = _wfopen(path.c_str(), modeText);
    if (!stream)
        return nullptr;
    return std::make_unique<StdioFile>(stream);
}

int64_t StdioFile::Length()
{
    // As on POSIX: length from the end position, flags cleared, stream rewound; -1 on a missing
    // stream or failed seek.
    if (!stream || _fseeki64(stream, 0, SEEK_END) != 0)
        return -1;
    const int64_t length = _ftelli64(stream);
    std::clearerr(stream);
    if (_fseeki64(stream, 0, SEEK_SET) != 0)
        return -1;
    return length;
}

std::string PathText(const std::filesystem::path& path)
{
    // The native UTF-16 path is turned into bytes of the thread's ANSI code page.
    return ToThreadAnsi(path.native());
}

} // namespace Vorq
