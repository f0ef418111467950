// The settings file as the "setting" run uses it.
#include "common/systemoption/SettingsStartup.h"

#include "common/AppFolders.h"
#include "common/savecontrol/SystemFile.h"

namespace {

class CSettingsStartup final : public ISettingsStartup {
public:
    HRESULT LoadSystemSettings() override { return ::LoadSystemSettings(); }
    void ResetSystemSettings() override { ::ResetSystemSettings(); }
    // The settings dialog comes with the settings screens; until then the run only makes sure
    // the file exists.
    void RunSettingsDialog() override {}
    HRESULT SaveSystemSettings() override { return ::SaveSystemSettings(); }
};

CSettingsStartup s_SettingsStartup;

} // namespace

ISettingsStartup* GetProgramSettingsStartup() {
    return &s_SettingsStartup;
}
