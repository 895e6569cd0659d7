// Host: byte paths through fopen, 64-bit positions through fseeko and ftello.
#include "../StdioFile.h"

#include <sys/types.h>

namespace Vorq
{

// WriteText opens with "w", ReadText with "r", and every other mode with "rb"; a failed fopen
// gives null.
std::unique_ptr<File> StdioFileSystem::Open(const std::filesystem::path& path, Mode mode)
{
    std::FILE* stream = std::fopen(path.c_str(), mode == Mode::WriteText  ? "w"
                                                 : mode == Mode::ReadText ? "r"
                                                                          : "rb");
    if (!stream)
        return nullptr;
    return std::make_unique<StdioFile>(stream);
}

int64_t StdioFile::Length()
{
    static_assert(sizeof(off_t) == 8, "file lengths are taken in 64 bits");
    // The length is the end position; error and end-of-file flags are then cleared and the stream
    // rewound, so reading starts at byte 0. A missing stream or failed seek gives -1.
    if (!stream || fseeko(stream, 0, SEEK_END) != 0)
        return -1;
    const int64_t length = ftello(stream);
    std::clearerr(stream);
    if (fseeko(stream, 0, SEEK_SET) != 0)
        return -1;
    return length;
}

std::string PathText(const std::filesystem::path& path)
{
    // The native path is already bytes here and is returned unchanged.
    return path.native();
}

} // namespace Vorq
