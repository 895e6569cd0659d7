/*
 * StdioFile treats a null stream as closed. Close nulls the stream after fclose, so the destructor
 * does not close it a second time.
 */
#include "StdioFile.h"

namespace Vorq
{

StdioFile::~StdioFile()
{
    if (stream)
        std::fclose(stream);
}

size_t StdioFile::Read(void* buffer, size_t size)
{
    return stream ? std::fread(buffer, 1, size, stream) : 0;
}

bool StdioFile::Write(const void* data, size_t size)
{
    return stream && std::fwrite(data, 1, size, stream) == size;
}

bool StdioFile::Close()
{
    if (!stream)
        return false;
    const bool closed = std::fclose(stream) == 0;
    stream = nullptr;
    return closed;
}

FileSystem& FileSystem::System()
{
    static StdioFileSystem files;
    return files;
}

} // namespace Vorq
