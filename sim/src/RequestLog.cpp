/*
 * Keeps a list of control-transfer records behind a mutex and stamps each new one with a rising
 * sequence number. Add, Records and Clear take the same lock. Clear empties the list but not the
 * counter, so numbering carries on after a clear. ToJsonLine renders one record as a single-line
 * JSON object.
 */
#include <vq/sim/RequestLog.h>

#include <cstdio>

#include <vq/sim/Hex.h>

namespace vq::sim
{
namespace
{
// Formats the value as eight zero-padded hex digits. For example, 255 gives "0x000000ff", which
// fits the buffer with its terminator.
std::string Status(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(value));
    return text;
}

// Escapes quotes and backslashes. Control characters below 0x20, such as newlines and tabs, are
// dropped rather than escaped, so the output stays on one line.
std::string Quoted(const std::string& text)
{
    std::string quoted = "\"";
    for (char c : text)
    {
        if (c == '"' || c == '\\')
            quoted += '\\';
        if (static_cast<unsigned char>(c) < 0x20)
            continue;
        quoted += c;
    }
    return quoted + "\"";
}
} // namespace

ControlRecord RequestLog::Add(ControlRecord record)
{
    std::lock_guard lock(mutex_);
    // The sequence number is taken and incremented under the lock, and the returned copy carries
    // the stamped number.
    record.sequence = next_++;
    records_.push_back(record);
    return record;
}

std::vector<ControlRecord> RequestLog::Records() const
{
    std::lock_guard lock(mutex_);
    // Returns a copy, so the caller reads the records without holding the lock.
    return records_;
}

void RequestLog::Clear()
{
    std::lock_guard lock(mutex_);
    records_.clear();
}

std::string RequestLog::ToJsonLine(const std::string& interfaceName, const ControlRecord& record)
{
    // The setup and data bytes become hex strings, the two statuses become hex text, and the
    // counters stay plain JSON numbers.
    return "{\"interface\":" + Quoted(interfaceName) + ",\"sequence\":" + std::to_string(record.sequence) +
           ",\"enumeration\":" + std::to_string(record.enumeration) +
           ",\"microframe\":" + std::to_string(record.microframe) + ",\"setup\":\"" +
           HexString(record.setup.data(), record.setup.size()) + "\",\"data\":\"" + HexString(record.data) +
           "\",\"status\":\"" + Status(record.status) + "\",\"usbdStatus\":\"" + Status(record.usbdStatus) +
           "\",\"transferred\":" + std::to_string(record.transferred) + "}";
}

} // namespace vq::sim
