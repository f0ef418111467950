// A dungeon floor's talk lines: consecutive lines with the same talk id form one talk.
#pragma once

#include "game/datachar/NameMap.h"
#include "game/datachar/TableLayouts.h"

struct SDTalk {
    INT32 talkId;
    INT32 lineCount;
    const SDTalkTableElement** lines; // in file order
};

class CDTalkTable : public TLayoutTable<SDTalkTableElement> {
public:
    CDTalkTable() : TLayoutTable(kDTalkLayout) {}
    ~CDTalkTable() override { Clear(); }

    using TLsBinary2::Load;
    HRESULT Load(const WCHAR* archive, const WCHAR* file);
    // The first talk of that id, or null.
    const SDTalk* Find(INT32 talkId);
    void Clear();
    // Every talk built, also those the index does not keep.
    DWORD GetTalkCount() const { return m_TalkCount; }

private:
    HRESULT BuildTalks();

    CIntMap m_Index;
    SDTalk* m_pTalks = nullptr;
    DWORD m_TalkCount = 0;
};
