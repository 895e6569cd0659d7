/*
 * Sorts models into front-panel families and derives a panel profile from the family and the ADAT
 * count. Nimbra1 and Nimbra2 are Small, and Quorvel, Morvane and Ombrel are Large. Every other
 * model has no family and no front panel, and keeps the profile's default skin.
 */
#include <devicelib/ModelFamily.h>

namespace Model = Halvex::Model;

ModelFamily FamilyOf(ModelCode model)
{
    switch (model)
    {
    case Model::Nimbra1:
    case Model::Nimbra2:
        return ModelFamily::Small;
    case Model::Quorvel:
    case Model::Morvane:
    case Model::Ombrel:
        return ModelFamily::Large;
    default:
        return ModelFamily::None;
    }
}

namespace
{

PanelSkin SkinOf(ModelFamily family, uint8_t adatStrips)
{
    const bool small = family == ModelFamily::Small;
    switch (adatStrips)
    {
    case 4:
        return small ? PanelSkin::SmallAdat4 : PanelSkin::LargeAdat4;
    case 8:
        return small ? PanelSkin::SmallAdat8 : PanelSkin::LargeAdat8;
    default:
        return small ? PanelSkin::Small : PanelSkin::Large;
    }
}

} // namespace

ModelProfile ProfileOf(ModelCode model, uint8_t adatCount)
{
    ModelProfile profile;
    profile.family = FamilyOf(model);
    // Counts other than 4 or 8 read as no ADAT strips; Nimbra1 keeps its ADAT output strips but
    // gets no ADAT input strips.
    profile.adatStrips = adatCount == 4 || adatCount == 8 ? adatCount : 0;
    profile.adatInputStrips = model == Model::Nimbra1 ? 0 : profile.adatStrips;
    if (profile.family != ModelFamily::None)
        profile.skin = SkinOf(profile.family, profile.adatStrips);
    return profile;
}

bool HasFrontPanel(ModelCode model)
{
    return FamilyOf(model) != ModelFamily::None;
}

bool IsStreamingModel(ModelCode model)
{
    // Sefira streams without having a front panel.
    return HasFrontPanel(model) || model == Model::Sefira;
}

bool HasAdatModes(ModelCode model)
{
    return model == Model::Nimbra2 || model == Model::Morvane || model == Model::Ombrel;
}
