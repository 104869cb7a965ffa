/*
 * Goes through the message's "refs" in order, tries to give each file its original back, and
 * gathers those it could not restore for one alert and the return value.
 */
#include "addon/Restore.h"

#include "core/shown_name.h"
#include "pipeline/place/restore.h"

namespace glyfto::addon {

std::vector<Unconverted> RestoreSelection(const BMessage* message) {
    std::vector<Unconverted> failures;
    RunConfig config;
    config.deliverable = Deliverable::kAddon;
    entry_ref ref;
    int32 i = 0;
    for (; message != nullptr && message->FindRef("refs", i, &ref) == B_OK; i++) {
        RestorePlan plan;
        plan.file = RestoredFile(ref.path);
        if (plan.file.empty()) {
            // Failures keep the default kind kFailed, so UnconvertedText lists them under the
            // heading passed at the end, not among the misread ones. One failure doesn't end the
            // loop.
            failures.push_back({ref.path, "there is no " + ShownName(ref.path + "-BAK") + " to restore from"});
            continue;
        }
        plan.reconverted = [&config](const std::string& original, ContentDigest& digest, std::string& error) {
            return DigestOfConversion(original.c_str(), config, digest, error);
        };
        const Restored restored = Restore(plan);
        if (!restored.ok) failures.push_back({plan.file, restored.error});
    }
    if (i == 0) AlertInf2("Glyfto-AddOn\n\tNo files selected..");
    if (!failures.empty()) AlertInf2(UnconvertedText(failures, "Nicht wiederhergestellt / not restored").c_str());
    return failures;
}

}  // namespace glyfto::addon
