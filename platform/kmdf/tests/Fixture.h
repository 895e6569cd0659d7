/*
 * Gives tests a simulated bus carrying the test driver's function, with helpers to reach that
 * function from user mode. KmdfTest clears the test driver's recorded events and settings when
 * constructed. It plugs the function the first time a test needs it, caches the first device
 * interface path, then opens files and issues device I/O controls through bus.Io(). Completion is
 * the overlapped callback: it stores the latest status and information under its mutex and wakes
 * Wait, which returns once at least one completion has arrived.
 */
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <vq/kmdf/Bus.h>
#include <vq/kmdf/NtStatus.h>

#include "TestDriver.h"

// Records the completion of one overlapped request.
class Completion final : public vq::kmdf::IoCompletion
{
public:
    void Completed(uint32_t status, uint64_t information) override
    {
        std::lock_guard lock(mutex_);
        status_ = status;
        information_ = information;
        ++count_;
        changed_.notify_all();
    }
    void PriorityBoost(int8_t boost) override
    {
        std::lock_guard lock(mutex_);
        boost_ = boost;
    }
    bool Wait(std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        std::unique_lock lock(mutex_);
        // The predicate also covers a completion that arrived before Wait was called; false means
        // the timeout passed with none.
        return changed_.wait_for(lock, timeout, [this] { return count_ > 0; });
    }
    int Count() const
    {
        std::lock_guard lock(mutex_);
        return count_;
    }
    uint32_t Status() const
    {
        std::lock_guard lock(mutex_);
        return status_;
    }
    uint64_t Information() const
    {
        std::lock_guard lock(mutex_);
        return information_;
    }
    int8_t Boost() const
    {
        std::lock_guard lock(mutex_);
        return boost_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
    uint32_t status_ = 0;
    uint64_t information_ = 0;
    // Holds -1 until PriorityBoost stores a value.
    int8_t boost_ = -1;
};

class KmdfTest : public ::testing::Test
{
protected:
    KmdfTest()
    {
        kmdf_test::ClearEvents();
        kmdf_test::Settings() = {};
    }

    std::string Plug()
    {
        bus.Plug(function);
        auto paths = bus.Io().InterfacePaths(kmdf_test::InterfaceClass);
        // With no interface path the result is empty, and Plugged then plugs again on its next
        // call.
        return paths.empty() ? std::string() : paths.front();
    }

    vq::kmdf::FileId Open(bool overlapped = false)
    {
        vq::kmdf::FileId file = 0;
        // A failed open is recorded as a test failure and returns file 0.
        EXPECT_EQ(bus.Io().Open(Plugged(), overlapped, file), vq::nt::Success);
        return file;
    }

    std::string Plugged()
    {
        if (path.empty())
            path = Plug();
        return path;
    }

    static std::vector<uint8_t> Words(std::initializer_list<uint32_t> words)
    {
        std::vector<uint8_t> bytes;
        for (uint32_t word : words)
            for (int i = 0; i < 4; ++i)
                bytes.push_back(static_cast<uint8_t>(word >> (8 * i)));
        return bytes;
    }

    vq::kmdf::IoResult Call(vq::kmdf::FileId file, uint32_t code, const std::vector<uint8_t>& input,
                            std::vector<uint8_t>& output, vq::kmdf::IoCompletion* completion = nullptr)
    {
        // Empty vectors go down as a null pointer with length 0.
        return bus.Io().DeviceIoControl(
            file, code, input.empty() ? nullptr : input.data(), static_cast<uint32_t>(input.size()),
            output.empty() ? nullptr : output.data(), static_cast<uint32_t>(output.size()), completion);
    }

    kmdf_test::Function function;
    // Declared after function, so it is destroyed before it.
    vq::kmdf::Bus bus{kmdf_test::DriverEntry};
    std::string path;
};
