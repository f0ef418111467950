/*
 * Reads and sets the volume of one line of the system mixer through the Windows mixer API. All
 * CMixerHandy objects share one mixer handle, a user count and a ring of lines with their mute and
 * volume controls. The first successful Init opens the mixer and fills the ring; a later Init only
 * raises the count. An Init with a component type takes a matching line out of the ring and owns
 * it from then on, and GetVolume and SetVolume work on that line's volume control. Term gives up
 * the object's share, and the last user's Term frees the remaining lines and closes the mixer.
 */
#include "lib/user/MixerHandy.h"

#include <new>
#include <vector>

#include "lib/app/Logger.h"

namespace {

// Open exactly while g_MixerUsers is above zero, apart from the moments inside Init and Term.
HMIXER g_MixerHandle = nullptr;
INT32 g_MixerUsers = 0;
// Holds only unclaimed lines: Init removes the one it takes, so no two objects share a line.
CChain g_MixerLines; // head of a ring of CMixerLine

// The mixer functions take a general HMIXEROBJ; MIXER_OBJECTF_HMIXER in each call says that it is
// an open handle and not a device number.
HMIXEROBJ MixerObject() {
    return reinterpret_cast<HMIXEROBJ>(g_MixerHandle);
}

// Cuts the name to N - 1 characters and always terminates it: with N = 4, "abcdef" becomes "abc".
template <size_t N> void CopyName(WCHAR (&out)[N], const WCHAR* name) {
    size_t i = 0;
    for (; i + 1 < N && name[i] != 0; ++i) {
        out[i] = name[i];
    }
    out[i] = 0;
}

// Appends the line's mute and volume controls; the number kept, or -1.
int CollectControls(CMixerLine* line, const MIXERLINEW& info) {
    std::vector<MIXERCONTROLW> controls(info.cControls);
    MIXERLINECONTROLSW query{};
    query.cbStruct = sizeof(query);
    query.dwLineID = info.dwLineID;
    query.cControls = info.cControls;
    query.cbmxctrl = sizeof(MIXERCONTROLW);
    query.pamxctrl = controls.data();
    // MIXER_GETLINECONTROLSF_ALL fills the whole array in one call, so cControls has to equal the
    // number of elements allocated above.
    if (MixerCheckResult(mixerGetLineControlsW(MixerObject(), &query,
                                               MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ALL),
                         u"CheckControls") != MMSYSERR_NOERROR) {
        return -1;
    }
    int kept = 0;
    for (const MIXERCONTROLW& c : controls) {
        if (c.dwControlType != MIXERCONTROL_CONTROLTYPE_MUTE &&
            c.dwControlType != MIXERCONTROL_CONTROLTYPE_VOLUME) {
            continue;
        }
        auto* control = new (std::nothrow) CMixerControl2;
        if (control == nullptr) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            // Controls linked so far stay with the line; AddLine deletes the line and they go with
            // it.
            return -1;
        }
        control->m_ControlId = c.dwControlID;
        control->m_ControlType = c.dwControlType;
        control->m_MultipleItems = c.cMultipleItems;
        CopyName(control->m_Name, c.szName);
        // One channel means a single setting for the whole line, which suits a mute switch. Volume
        // is kept per channel: on a stereo line it gets 2 and mute gets 1. Init sizes m_Values by
        // this number.
        control->m_Channels = c.dwControlType == MIXERCONTROL_CONTROLTYPE_MUTE ? 1 : info.cChannels;
        control->m_Minimum = c.Bounds.dwMinimum;
        control->m_Maximum = c.Bounds.dwMaximum;
        line->m_Controls.Link(control, true);
        ++kept;
    }
    return kept;
}

// A line with its controls appended to the shared list; false when out of memory.
bool AddLine(const MIXERLINEW& info) {
    auto* line = new (std::nothrow) CMixerLine;
    if (line == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    line->m_LineId = info.dwLineID;
    line->m_ComponentType = info.dwComponentType;
    CopyName(line->m_Name, info.szName);
    // A line with no usable control and one whose controls could not be read are both dropped, yet
    // the result is true so that the caller goes on with the next line.
    if (CollectControls(line, info) <= 0) {
        delete line;
        return true;
    }
    g_MixerLines.Link(line, true);
    return true;
}

bool IsKeptSource(DWORD type) {
    return type == MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER ||
           type == MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC ||
           type == MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
}

// Walks the speaker destinations and, under each, the sources that IsKeptSource accepts. A line
// that cannot be queried is skipped; running out of memory for a line ends the walk, and the lines
// already collected stay.
void CollectLines(DWORD destinations) {
    for (DWORD d = 0; d < destinations; ++d) {
        MIXERLINEW destination{};
        destination.cbStruct = sizeof(destination);
        destination.dwDestination = d;
        if (MixerCheckResult(
                mixerGetLineInfoW(MixerObject(), &destination,
                                  MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_DESTINATION),
                u"CMixerHandy::GetDstLine()") != MMSYSERR_NOERROR ||
            destination.dwComponentType != MIXERLINE_COMPONENTTYPE_DST_SPEAKERS) {
            continue;
        }
        // AddLine returns true for a dropped line too, so the ring's tail is compared before and
        // after to see whether the speakers were really added.
        const CChain* before = g_MixerLines.Prev();
        if (!AddLine(destination)) {
            return;
        }
        if (g_MixerLines.Prev() == before) {
            continue; // the speakers have no control of ours
        }
        for (DWORD s = 0; s < destination.cConnections; ++s) {
            MIXERLINEW source{};
            source.cbStruct = sizeof(source);
            source.dwDestination = d;
            source.dwSource = s;
            if (MixerCheckResult(
                    mixerGetLineInfoW(MixerObject(), &source,
                                      MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_SOURCE),
                    u"mixerGetLineInfo( - source - )") != MMSYSERR_NOERROR) {
                continue;
            }
            // Sources without controls are turned away here, which spares the query in
            // CollectControls.
            if (source.cControls != 0 && IsKeptSource(source.dwComponentType) && !AddLine(source)) {
                return;
            }
        }
    }
}

// Frees the unclaimed lines only; a claimed one has left the ring and is deleted by its owner's
// Term. The loop ends because a deleted line leaves the ring.
void DestroyLines() {
    while (g_MixerLines.IsLinked()) {
        delete static_cast<CMixerLine*>(g_MixerLines.Next()->GetOwner());
    }
}

// Null for a code without a text of its own; MixerCheckResult then logs the number.
const WCHAR* MmResultText(MMRESULT result) {
    switch (result) {
        case MMSYSERR_BADDEVICEID:
            return u"hmxobj パラメータで指定したデバイス識別子は無効です。";
        case MMSYSERR_ALLOCATED:
            return u"指定されたリソースは、割り当て可能な最大数のクライアントに既に割り当てられ"
                   u"ています。";
        case MMSYSERR_INVALHANDLE:
            return u"hmxobj パラメータで指定したハンドルは無効です。";
        case MMSYSERR_NODRIVER:
            return u"hmxobj パラメータで指定したオブジェクトは利用可能なミキサーデバイスがありま"
                   u"せん。";
        case MMSYSERR_NOMEM:
            return u"リソースを割り当てることが出来ません。";
        case MMSYSERR_INVALFLAG:
            return u"１つ以上のフラグが無効です。";
        case MMSYSERR_INVALPARAM:
            return u"１つ以上のパラメータが無効です。";
        case MIXERR_INVALLINE:
            return u"オーディオライン参照は無効です。";
        case MIXERR_INVALCONTROL:
            return u"コントロール参照は無効です。";
        default:
            return nullptr;
    }
}

} // namespace

// Logs a failure and hands the result back unchanged, so a call can be wrapped in it and compared
// in one expression. A null operation gives the general "MMRESULT" wording. MMSYSERR_ERROR (1) has
// no text, so from GetVolume it is logged as "GetVolume( 0x00000001 )".
MMRESULT MixerCheckResult(MMRESULT result, const WCHAR* operation) {
    if (result == MMSYSERR_NOERROR) {
        return result;
    }
    const WCHAR* text = MmResultText(result);
    if (text != nullptr) {
        if (operation != nullptr) {
            LogPrintf(SRCLOC, LogLevelError, u"%s( %s )\n", operation, text);
        } else {
            LogPrintf(SRCLOC, LogLevelError, u"MMRESULT( %s )\n", text);
        }
    } else if (operation != nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"%s( 0x%08x )\n", operation, result);
    } else {
        LogPrintf(SRCLOC, LogLevelError, u"MMRESULT = 0x%08x\n", result);
    }
    return result;
}

// The line owns its controls, so pointers to them, such as m_Mute and m_Volume, end with it.
CMixerLine::~CMixerLine() {
    while (m_Controls.IsLinked()) {
        delete static_cast<CMixerControl2*>(m_Controls.Next()->GetOwner());
    }
}

CMixerHandy::~CMixerHandy() {
    Term();
}

// Type 0 joins as a user without claiming a line. On an object already open the call succeeds and
// changes nothing, whatever type is passed.
bool CMixerHandy::Init(DWORD componentType, DWORD device) {
    if (device >= mixerGetNumDevs()) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    if (m_Open != 0) {
        return true;
    }
    // Only the first user opens a device; later ones share that handle, and their device number is
    // merely checked against the device count.
    if (g_MixerUsers == 0) {
        MIXERCAPSW caps{};
        if (MixerCheckResult(mixerGetDevCapsW(device, &caps, sizeof(caps)), u"mixerGetDevCaps") !=
            MMSYSERR_NOERROR) {
            return false;
        }
        if (MixerCheckResult(mixerOpen(&g_MixerHandle, device, 0, 0, 0), u"mixerOpen") !=
            MMSYSERR_NOERROR) {
            g_MixerHandle = nullptr;
            return false;
        }
        CollectLines(caps.cDestinations);
        if (!g_MixerLines.IsLinked()) {
            // This object is not counted yet, so Term would do nothing and the handle has to be
            // closed here.
            mixerClose(g_MixerHandle);
            g_MixerHandle = nullptr;
            LogPrintf(SRCLOC, LogLevelInfo, u"CMixerHandy::Init( ラインがありません )\n");
            return false;
        }
    }
    // Counted before the search, because Term, which undoes a failed search, returns at once while
    // m_Open is 0.
    ++g_MixerUsers;
    m_Open = 1;
    if (componentType == 0) {
        return true;
    }
    for (CChain* node = g_MixerLines.Next(); node != &g_MixerLines; node = node->Next()) {
        auto* line = static_cast<CMixerLine*>(node->GetOwner());
        if (line->m_ComponentType != componentType) {
            continue;
        }
        // The node has left the ring, so the search must not step on from it; the return below
        // ends the loop.
        line->Remove();
        m_Line = line;
        for (CChain* c = line->m_Controls.Next(); c != &line->m_Controls; c = c->Next()) {
            auto* control = static_cast<CMixerControl2*>(c->GetOwner());
            if (m_Mute == nullptr && control->m_ControlType == MIXERCONTROL_CONTROLTYPE_MUTE) {
                m_Mute = control;
            }
            if (m_Volume == nullptr && control->m_ControlType == MIXERCONTROL_CONTROLTYPE_VOLUME) {
                m_Volume = control;
            }
        }
        if (m_Volume != nullptr) {
            // One zeroed value for each channel, the buffer that both volume calls pass to the
            // mixer.
            m_Values.reset(new (std::nothrow) DWORD[m_Volume->m_Channels]());
            if (!m_Values) {
                LogPrintf(SRCLOC, LogLevelInfo,
                          u"CMixerHandy::Init( ヴォリューム用にメモリを確保できませんでした )\n");
                // Init still succeeds and the mute control stays; the null m_Volume makes
                // GetVolume and SetVolume fail before they touch the missing buffer.
                m_Volume = nullptr;
            }
        }
        return true;
    }
    // Gives back the share taken above, and closes the mixer again if this was the only user.
    Term();
    LogPrintf(SRCLOC, LogLevelInfo, u"CMixerHandy::Init( 目的のタイプがありません )\n");
    return false;
}

// Reads all channels but returns the first one's value, so a balance between left and right does
// not show.
bool CMixerHandy::GetVolume(DWORD* value) {
    if (m_Volume == nullptr || value == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    MIXERCONTROLDETAILS details{};
    details.cbStruct = sizeof(details);
    details.dwControlID = m_Volume->m_ControlId;
    details.cChannels = m_Volume->m_Channels;
    details.cMultipleItems = m_Volume->m_MultipleItems;
    // The size of one channel's value, not of the whole buffer; the mixer expects cChannels of
    // them at paDetails.
    details.cbDetails = sizeof(DWORD);
    details.paDetails = m_Values.get();
    if (MixerCheckResult(
            mixerGetControlDetailsW(MixerObject(), &details,
                                    MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE),
            u"GetVolume") != MMSYSERR_NOERROR) {
        return false;
    }
    *value = m_Values[0];
    return true;
}

// Writes the same value to every channel, which levels out any balance. The value is in the
// control's own units.
bool CMixerHandy::SetVolume(DWORD value) {
    if (m_Volume == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    for (DWORD c = 0; c < m_Volume->m_Channels; ++c) {
        m_Values[c] = value;
    }
    MIXERCONTROLDETAILS details{};
    details.cbStruct = sizeof(details);
    details.dwControlID = m_Volume->m_ControlId;
    details.cChannels = m_Volume->m_Channels;
    details.cMultipleItems = m_Volume->m_MultipleItems;
    details.cbDetails = sizeof(DWORD);
    details.paDetails = m_Values.get();
    return MixerCheckResult(
               mixerSetControlDetails(MixerObject(), &details,
                                      MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE),
               nullptr) == MMSYSERR_NOERROR;
}

// Claimed lines are not counted: with two lines of a type and one taken by an Init, the result is
// 1.
DWORD CMixerHandy::CountLines(DWORD componentType) {
    DWORD count = 0;
    for (CChain* node = g_MixerLines.Next(); node != &g_MixerLines; node = node->Next()) {
        if (static_cast<CMixerLine*>(node->GetOwner())->m_ComponentType == componentType) {
            ++count;
        }
    }
    return count;
}

// Does nothing on an object that is not open, so an explicit call followed by the destructor
// lowers the count once.
void CMixerHandy::Term() {
    if (m_Open == 0) {
        return;
    }
    m_Open = 0;
    // The line is not put back in the ring. Its type can be claimed again only from another such
    // line, or after the last user has left and a new Init collects the lines afresh.
    delete m_Line;
    m_Line = nullptr;
    m_Mute = nullptr;
    m_Volume = nullptr;
    m_Values.reset();
    if (--g_MixerUsers <= 0) {
        g_MixerUsers = 0;
        DestroyLines();
        mixerClose(g_MixerHandle);
        g_MixerHandle = nullptr;
    }
}
