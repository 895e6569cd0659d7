#include <devicelib/Routes.h>

namespace Vorq
{

RouteTable::RouteTable(VendorRequestPort& port, const StateBlock& block, const ModelCode& model)
    : port(&port), block(&block), model(&model)
{
}

void RouteTable::Build()
{
    if (IsBuilt())
        return;
    // Entries point back at this table; reserving the whole table keeps them in place while it grows.
    entries.reserve(Halvex::StateBlockLayout::RouteRecordCount);
    for (uint32_t record = 0; record < Halvex::StateBlockLayout::RouteRecordCount; ++record)
    {
        const RouteRecord decoded(block->RouteRecordBytes(record));
        OutputKind kind{};
        uint32_t index = 0;
        // A present record with an output code outside the known set names no output that the panels,
        // files or mixer could address, so it gets no entry.
        if (decoded.IsPresent() && DecodeOutputCode(decoded.GetOutputCode(), kind, index))
            entries.emplace_back(*this, record, kind, index);
    }
    built.store(true, std::memory_order_release);
}

uint32_t RouteTable::Count() const
{
    return IsBuilt() ? static_cast<uint32_t>(entries.size()) : 0;
}

RouteEntry* RouteTable::Find(OutputKind kind, uint32_t index)
{
    if (!IsBuilt())
        return nullptr;
    for (RouteEntry& entry : entries)
        if (entry.GetKind() == kind && entry.GetIndex() == index)
            return &entry;
    return nullptr;
}

RouteEntry* RouteTable::At(uint32_t position)
{
    return position < Count() ? &entries[position] : nullptr;
}

RouteEntry* RouteTable::FindByRecord(uint32_t record)
{
    if (!IsBuilt())
        return nullptr;
    for (RouteEntry& entry : entries)
        if (entry.GetRecordIndex() == record)
            return &entry;
    return nullptr;
}

bool RouteTable::IsLegacy() const
{
    return IsLegacyFirmware(*model, block->GetFirmwareVersion());
}

} // namespace Vorq
