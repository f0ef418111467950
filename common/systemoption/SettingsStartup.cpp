// The settings file as the "setting" run uses it.
#include "common/systemoption/SettingsStartup.h"

#include "common/AppFolders.h"
#include "common/savecontrol/SystemFile.h"
#include "common/systemoption/SettingListPropProc.h"

namespace {

// Forwards each call to the global function. The leading :: matters: without it
// LoadSystemSettings, for one, would find the member itself and recurse without end.
class CSettingsStartup final : public ISettingsStartup {
public:
    HRESULT LoadSystemSettings() override { return ::LoadSystemSettings(); }
    void ResetSystemSettings() override { ::ResetSystemSettings(); }
    void RunSettingsDialog() override {
        ::RunSettingsDialog(nullptr, nullptr, nullptr, nullptr, true, true);
    }
    HRESULT SaveSystemSettings() override { return ::SaveSystemSettings(); }
};

CSettingsStartup s_SettingsStartup;

} // namespace

// The object is static, so callers must not delete it.
ISettingsStartup* GetProgramSettingsStartup() {
    return &s_SettingsStartup;
}
