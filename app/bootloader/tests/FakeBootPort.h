#pragma once
// A bootloader port and view that record what a download sends and shows, fail chosen requests and
// let a test act while a request is on its way (as the GUI thread would).
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../BootDownload.h"

namespace bootloader_test
{

using Bytes = std::vector<uint8_t>;

struct SentRequest
{
    BootRequest::Direction direction;
    uint32_t setupWord;
    Bytes message;
};

class FakeBootPort final : public Vorq::BootPort
{
public:
    bool Transfer(const BootRequest& request, uint8_t* reply) override
    {
        sent.push_back({request.GetDirection(), request.SetupWord(),
                        Bytes(request.Data(), request.Data() + request.Size())});
        if (duringTransfer)
            duringTransfer(request);
        if (auto failing = failures.find(request.SetupWord());
            failing != failures.end() && failing->second > 0)
        {
            --failing->second;
            return false;
        }
        if (reply != nullptr)
        {
            const Bytes& answer = replies[request.SetupWord()];
            for (uint32_t i = 0; i < request.ReplySize(); ++i)
                reply[i] = i < answer.size() ? answer[i] : 0;
        }
        return true;
    }

    std::vector<SentRequest> sent;
    // Setup word -> how many of the next requests with it fail.
    std::map<uint32_t, int> failures;
    std::map<uint32_t, Bytes> replies;
    std::function<void(const BootRequest&)> duringTransfer;
};

class RecordingView final : public Vorq::DownloadView
{
public:
    void ShowInitialising() override { events.push_back("initialising"); }
    void SetProgressRange(uint32_t blocks) override { events.push_back("range " + std::to_string(blocks)); }
    void SetProgressPosition(uint32_t position) override
    {
        events.push_back("position " + std::to_string(position));
    }
    void DownloadFinished() override { events.push_back("finished"); }

    std::vector<std::string> events;
};

} // namespace bootloader_test
