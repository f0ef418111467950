// One field list per record kind of the data tables: every field's type, its size in the file
// (numbers) or its capacity in bytes (strings), and its place in the record, in file order.
// The table classes read their records through these lists and the table compiler writes
// through them, so the two cannot drift apart.
#pragma once

#include <cstddef>

#include "game/datachar/TableRecords.h"
#include "lib/app/LsBinary2.h"

enum class ETableField : BYTE {
    Number, // little-endian, `bytes` long in the file and in the record
    String, // LsBinary2 string field into WCHAR[bytes / 2]
};

struct STableField {
    ETableField type;
    DWORD bytes;
    size_t offset;
    const char* name;
};

struct STableLayout {
    const char* kind; // the first line of a table source
    const STableField* fields;
    DWORD fieldCount;
    DWORD recordSize;
};

extern const STableLayout kCharDefineLayout;
extern const STableLayout kCharGrowthLayout;
extern const STableLayout kTrialResultLayout;
extern const STableLayout kSkillAtackLayout;
extern const STableLayout kSkillSpecialLayout;
extern const STableLayout kSkillSuportLayout;
extern const STableLayout kSkillSLEffectLayout;
extern const STableLayout kSkillDefineLayout;
extern const STableLayout kSLEffectSettingLayout;
extern const STableLayout kDTalkLayout;
extern const STableLayout kWeaponDataLayout;
extern const STableLayout kWeaponGrowthLayout;
extern const STableLayout kWeaponSkillLayout;
extern const STableLayout kWeaponTreeLayout;
extern const STableLayout kCAtackElementLayout;
extern const STableLayout kCharAILayout;
extern const STableLayout kCharDropListLayout;
extern const STableLayout kEnemyAppListLayout;
extern const STableLayout kEnemyRndAppListLayout;
extern const STableLayout kItemDataLayout;
extern const STableLayout kFloorDataLayout;
extern const STableLayout kHosuuLayout;
extern const STableLayout kOtherChoiseLayout;
extern const STableLayout kSaisyuItemListLayout;
extern const STableLayout kKoteiMapLayout;
extern const STableLayout kEnsyutuFileListLayout;
extern const STableLayout kTrainingDataLayout;

// Every layout, for the tools; null-terminated.
extern const STableLayout* const kAllTableLayouts[];
// The layout of a kind name, or null.
const STableLayout* FindTableLayout(const char* kind);

// The fewest bytes a record of the layout takes in a file, its CRC included.
DWORD GetMinStoredRecordSize(const STableLayout& layout);

// Reads the layout's fields into record (not cleared here) through the two readers.
HRESULT ReadTableFields(CLsBinary2* table, HANDLE file, CLsBinary2::ByteReader readBytes,
                        CLsBinary2::StringReader readString, const STableLayout& layout,
                        void* record);

// A table read through a layout alone, for the record kinds whose own class adds nothing to
// the reading (and for the tools).
template <class T> class TLayoutTable : public TLsBinary2<T> {
public:
    explicit TLayoutTable(const STableLayout& layout) : m_Layout(layout) {}
    ~TLayoutTable() override = default;

    DWORD GetRecordSize() override { return sizeof(T); }
    HRESULT ReadRecordFields(HANDLE file, CLsBinary2::ByteReader readBytes,
                             CLsBinary2::StringReader readString, T* record) override {
        *record = T{};
        return ReadTableFields(this, file, readBytes, readString, m_Layout, record);
    }

protected:
    DWORD GetMinStoredRecordSize() override { return ::GetMinStoredRecordSize(m_Layout); }

private:
    const STableLayout& m_Layout;
};
