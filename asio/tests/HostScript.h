#pragma once
// A scenario script that asiohost.exe runs in a process of its own, with one environment variable set
// for it, and the log the run wrote. The script, the log and any file made with TempFile live in the
// temporary folder for the life of the object.
#include <asiohost/DriverRegistration.h>
#include <asiohost/HostLog.h>
#include <asiohost/HostProcess.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace asio_test
{

using namespace Vorq;

class HostScript
{
public:
    HostScript();
    ~HostScript();
    HostScript(const HostScript&) = delete;
    HostScript& operator=(const HostScript&) = delete;

    // A file of this test process in the temporary folder, written with text and removed at the end.
    std::wstring TempFile(const wchar_t* name, const std::string& text);
    // Runs the script; the variable is set for the host process only.
    AsioHost::HostProcessResult Run(const std::string& script, const wchar_t* variable,
                                    const std::wstring& value);
    // The log of the last run; none, with the reason in error, when it cannot be read.
    std::optional<AsioHost::HostLog> Log(std::string* error) const;

private:
    std::vector<std::wstring> files_;
    std::wstring logFile_;
};

// A test of scripts run in asiohost.exe with the driver DLL `Dll` registered for the test's life.
template <const wchar_t* Dll> class HostScriptTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(registration.Result(), S_OK); }

    AsioHost::DriverRegistration registration{Dll};
    HostScript host;
};

} // namespace asio_test
