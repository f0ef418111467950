// The work of the adventure scene's 3D object task: its settings record, its sub-animation and
// the full-screen fade fill drawn from the record.
#pragma once

#include "common/tasksystem/TaskUtility.h"
#include "game/AdvPart/AdvPartObject3DSubAnimation.h"
#include "game/AdvPart/AdvPartWedObject.h"
#include "lib/app/DebugHierarchy.h"

class CTWork_AdvWedObject : public ITaskWork, public virtual CDebugHierarchy {
public:
    CTWork_AdvWedObject() = default;
    ~CTWork_AdvWedObject() override;

    HRESULT Init(CTaskInfo* task, const SAdvWedObjectStart* start);
    // "anim\<name>.dta" (compiled) from the object archive, else "anim\<name>.def" (text).
    HRESULT LoadSubAnimation(const WCHAR* name, bool looping);
    HRESULT Play();
    HRESULT Stop();
    HRESULT Seek(INT32 time);
    HRESULT Step(DWORD elapsedMs);
    HRESULT Draw();
    HRESULT GetSettings(SAdvWedObjectSettings* out) const;
    HRESULT SetSettings(const SAdvWedObjectSettings* settings);
    // Empties the sub-animation.
    void ResetSubAnimation() { subAnimation.Reset(); }

    bool ready = false;
    DWORD startWord = 0;
    const SAdvWedObjectSettings* savedSettings = nullptr;
    DWORD phase = 0;
    AdvPart::CObject3DSubAnimation subAnimation;
    bool playing = false;
    DWORD evaluatedTime = 0;
    SAdvWedObjectSettings settings;
    bool compiledAnimation = false;

private:
    // The sub-animation's values into the settings record.
    HRESULT Evaluate();
};
