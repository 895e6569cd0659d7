/*
 * Runs asiohost.exe from folder, which must end in a path separator, with the given arguments
 * through RunCapturingOutput (60000 ms limit), and returns its exit code and output.
 */
#include "asiohost/HostProcess.h"

#include <CapturedRun.h>

namespace Vorq::AsioHost
{

HostProcessResult RunHostProcess(const std::wstring& folder, const std::wstring& arguments)
{
    const common_test::CapturedRun run =
        common_test::RunCapturingOutput(L"\"" + folder + L"asiohost.exe\" " + arguments, 60000);
    HostProcessResult result;
    result.exitCode = run.exitCode;
    result.output = run.output;
    return result;
}

} // namespace Vorq::AsioHost
