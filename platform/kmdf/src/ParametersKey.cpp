/*
 * Keeps a store of named 32-bit values whose names match without regard to ASCII case, plus
 * separate logs of the names the driver read and the name/value pairs it wrote. Every method takes
 * the one mutex, so each call sees a consistent state, and only Clear empties the logs along with
 * the values.
 */
#include <vq/kmdf/ParametersKey.h>

#include <cctype>

namespace vq::kmdf
{

// Folds each byte through tolower on its unsigned value, so "Foo" and "FOO" give the same map key.
std::string ParametersKey::Key(std::string_view name)
{
    std::string folded(name);
    for (char& c : folded)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

void ParametersKey::Set(std::string_view name, uint32_t value)
{
    std::lock_guard lock(mutex_);
    // The key is folded but the entry keeps the name as given, so setting "Foo" after "FOO"
    // replaces both the value and the spelling that Values reports.
    values_[Key(name)] = {std::string(name), value};
}

std::optional<uint32_t> ParametersKey::Get(std::string_view name) const
{
    std::lock_guard lock(mutex_);
    auto found = values_.find(Key(name));
    if (found == values_.end())
        return std::nullopt;
    return found->second.second;
}

void ParametersKey::Erase(std::string_view name)
{
    std::lock_guard lock(mutex_);
    values_.erase(Key(name));
}

void ParametersKey::Clear()
{
    std::lock_guard lock(mutex_);
    values_.clear();
    writes_.clear();
    reads_.clear();
}

std::map<std::string, uint32_t> ParametersKey::Values() const
{
    std::lock_guard lock(mutex_);
    std::map<std::string, uint32_t> values;
    for (auto& [key, entry] : values_)
        values.emplace(entry.first, entry.second);
    return values;
}

std::vector<std::pair<std::string, uint32_t>> ParametersKey::DriverWrites() const
{
    std::lock_guard lock(mutex_);
    // Returns a copy, so the caller can read it after the lock is released.
    return writes_;
}

std::vector<std::string> ParametersKey::DriverReads() const
{
    std::lock_guard lock(mutex_);
    return reads_;
}

void ParametersKey::RecordDriverRead(std::string_view name)
{
    std::lock_guard lock(mutex_);
    reads_.emplace_back(name);
}

void ParametersKey::RecordDriverWrite(std::string_view name, uint32_t value)
{
    std::lock_guard lock(mutex_);
    writes_.emplace_back(std::string(name), value);
}

} // namespace vq::kmdf
