#pragma once
// Files in memory behind Vorq::FileSystem, with the failures that real disks rarely show on demand:
// a write or a close that fails, and a length that the platform reports wrongly.
#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <files/FileSystem.h>

namespace FilesTest
{

class MemoryFileSystem final : public Vorq::FileSystem
{
public:
    std::map<std::filesystem::path, std::string> files;
    bool failWrite = false;
    bool failClose = false;
    // Reported in place of the real length when set.
    std::optional<int64_t> length;
    // Bytes handed out by all reads, so tests can tell that nothing was read.
    size_t bytesRead = 0;

    std::unique_ptr<Vorq::File> Open(const std::filesystem::path& path, Mode mode) override
    {
        if (mode == Mode::WriteText)
            files[path].clear();
        else if (files.find(path) == files.end())
            return nullptr;
        return std::make_unique<MemoryFile>(*this, files[path]);
    }

private:
    class MemoryFile final : public Vorq::File
    {
    public:
        MemoryFile(MemoryFileSystem& owner, std::string& bytes) : owner(owner), bytes(bytes) {}

        size_t Read(void* buffer, size_t size) override
        {
            const size_t count = std::min(size, bytes.size() - std::min(position, bytes.size()));
            if (count > 0)
                std::memcpy(buffer, bytes.data() + position, count);
            position += count;
            owner.bytesRead += count;
            return count;
        }
        bool Write(const void* data, size_t size) override
        {
            if (owner.failWrite)
                return false;
            pending.append(static_cast<const char*>(data), size);
            return true;
        }
        int64_t Length() override
        {
            position = 0;
            return owner.length ? *owner.length : static_cast<int64_t>(bytes.size());
        }
        bool Close() override
        {
            // What was written reaches the file only when the close succeeds, as with a full disk.
            if (owner.failClose)
                return false;
            bytes += pending;
            pending.clear();
            return true;
        }

    private:
        MemoryFileSystem& owner;
        std::string& bytes;
        std::string pending;
        size_t position = 0;
    };
};

} // namespace FilesTest
