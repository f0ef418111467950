/*
 * Answers the dungeon's lookups and random choices from its loaded tables, and opens the files
 * those tables are read from. The two opening functions serve the loading template, which tries an
 * archive member first and a plain file second. The table methods find a record by index or by
 * range. Where chance decides, they draw with mirabu::CrtRand and either add up weights until the
 * sum passes the draw or test a single percentage. Bad indices and draws without a winner end in a
 * fallback value, often with a message box.
 */
#include "game/dungeon/DungeonTables.h"

#include <algorithm>
#include <cstring>

#include "common/Folders.h"
#include "common/utilitys/DataFile.h"
#include "common/utilitys/Utility.h"
#include "game/datachar/DataChar.h"
#include "game/datachar/iteminfo/ItemStock.h"
#include "lib/app/Logger.h"
#include "platform/base/Random.h"
#include "platform/dialog/WinDialog.h"

namespace {

constexpr WCHAR kNone[] = u"なし";

// The percent test of the tables: v wins against one draw of 0..99.
bool PercentTest(INT32 value) {
    // A value of 30 wins on draws 0 to 29, so 0 never wins and 100 always does.
    return value > mirabu::CrtRand() % 100;
}

// A value from [min, max]; a reversed range gives min rather than dividing by nothing.
INT32 DrawBetween(const SHosuuTable& record) {
    // Both ends count: 5 to 8 gives a span of 4 and offsets 0 to 3. The 64-bit type keeps the
    // subtraction from overflowing with extreme limits.
    const INT64 span = INT64(record.max) - record.min + 1;
    if (span <= 0) {
        return record.min;
    }
    return static_cast<INT32>(record.min + mirabu::CrtRand() % span);
}

} // namespace

bool IsNoneName(const WCHAR* name) {
    // Null is not "none" here; callers that accept null have to test for it themselves.
    return name != nullptr && std::u16string_view(name) == kNone;
}

HRESULT OpenDungeonMember(const WCHAR* name, CArchiveReader* file, DWORD* size) {
    if (name == nullptr) {
        return E_INVALIDARG;
    }
    HRESULT hr = OpenDataFile(file, kDungeonArchive, name, nullptr);
    if (SUCCEEDED(hr)) {
        hr = file->GetSize32(size);
        // Closed here so that a failure never leaves the caller with an open member.
        if (FAILED(hr)) {
            file->Close();
        }
    }
    return hr;
}

HRESULT OpenDungeonPlainFile(const WCHAR* name, CRWFile* file) {
    if (name == nullptr || file == nullptr) {
        return E_INVALIDARG;
    }
    // Names come from tables and scripts: they stay inside the data folder.
    const std::u16string_view text(name);
    // Refusing separators and the colon rules out subfolders, absolute paths and drive prefixes;
    // the two dot names are refused because they mean folders.
    if (text.empty() || text == u"." || text == u".." ||
        text.find_first_of(u"\\/:") != std::u16string_view::npos) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"refused file name [%s]", name);
    }
    WCHAR path[MAX_PATH];
    if (CombinePath(path, MAX_PATH, g_DataFolder, name) != CombinePathOk) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"refused file name [%s]", name);
    }
    if (FAILED(file->Open(path, true, false, false))) {
        return E_INVALIDARG;
    }
    return S_OK;
}

// ---- floor data ----

HRESULT CFloorDataTable::GetShouTopFloor(DWORD place, INT32* floor) const {
    if (floor == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    // The first match wins, so the answer is the lowest record index with that chapter, counted
    // from 0.
    for (DWORD i = 0; i < GetCount(); ++i) {
        if (GetRecord(i)->chapter == place) {
            *floor = static_cast<INT32>(i);
            return S_OK;
        }
    }
    // This case still returns S_OK, so a caller can only recognise it by comparing the floor with
    // GetCount().
    LogMessageBox(
        SRCLOC, nullptr, MB_ICONERROR, u"CFloorDataTable::GetShouTopFloor",
        u"CFloorDataTable::GetShouTopFloor : テーブルか敵が範囲外です Table = %u MAX = %u", place,
        GetCount());
    *floor = static_cast<INT32>(GetCount());
    return S_OK;
}

// ---- step tables ----

INT32 CHosuuTable::Choice(DWORD table) const {
    if (table >= kDungeonStepTables) {
        return -1;
    }
    // Walks the running sum of the table's percents. With 20, 30 and 50 a draw of 35 fails at 20
    // and wins at 50, so the second record is taken; a second draw then picks the count within its
    // limits.
    const INT32 r = mirabu::CrtRand() % 100;
    INT32 sum = 0;
    const SHosuuTable* last = nullptr;
    for (DWORD i = 0; i < GetCount(); ++i) {
        const SHosuuTable& record = *GetRecord(i);
        sum += record.percent[table];
        if (sum > r) {
            return DrawBetween(record);
        }
        // Records with no weight in this table are left out, so the fallback below cannot give a
        // count the table excludes. With no weighted record at all the answer is 1.
        if (record.percent[table] != 0) {
            last = &record;
        }
    }
    LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, u"CHosuuTable::Choice",
                  u"CHosuuTable::Choice : 抽選が当選しませんでした 合計確率 = %u", sum);
    // Percents summing below 100: the last weighted record rather than the table number.
    return last != nullptr ? DrawBetween(*last) : 1;
}

bool CHosuuTable::CheckChange(DWORD table, INT32 count) const {
    if (table >= kDungeonStepTables) {
        return false;
    }
    // The value is dropped, but the draw still advances the generator, so PercentTest works with
    // the number after it. Removing the line would shift the random sequence.
    mirabu::CrtRand();
    for (DWORD i = 0; i < GetCount(); ++i) {
        const SHosuuTable& record = *GetRecord(i);
        // Both limits belong to the range, and the first record that holds the count decides
        // alone, even if a later one overlaps it.
        if (record.min <= count && count <= record.max) {
            return PercentTest(record.percent[table]);
        }
    }
    // A count that no record covers, including any count on an empty table, always means a change.
    return true;
}

// ---- choice tables ----

DWORD COtherChoiseTable::ChoiceEnemy(DWORD mode) const {
    const SOtherChoiseTable* record = GetRecord(mode);
    if (mode > 2 || record == nullptr) {
        LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, u"COtherChoiseTable::ChoiceEnemy",
                      u"COtherChoiseTable::ChoiceEnemy : モード敵が範囲外です Mode = %u", mode);
        return 0;
    }
    // The first three fields are weights. With 50, 30 and 20 a draw of 79 passes 50 but not 80, so
    // class 1 is chosen. Weights that sum below 100 can leave no winner, and class 0 is then the
    // answer.
    const INT32 r = mirabu::CrtRand() % 100;
    INT32 sum = 0;
    for (DWORD enemyClass = 0; enemyClass < 3; ++enemyClass) {
        sum += record->values[enemyClass];
        if (sum > r) {
            return enemyClass;
        }
    }
    LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, u"COtherChoiseTable::ChoiceEnemy",
                  u"COtherChoiseTable::ChoiceEnemy : 当選しませんでした 合計確率 = %u", sum);
    return 0;
}

// Does not check field, so each caller has to bound its own index first. The caller's name is
// passed in only for the message.
bool COtherChoiseTable::TestField(DWORD table, DWORD field, const WCHAR* caller) const {
    const SOtherChoiseTable* record = GetRecord(table);
    if (record == nullptr) {
        LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, caller, u"%s : Table = %u count = %u", caller,
                      table, GetCount());
        return false;
    }
    return PercentTest(record->values[field]);
}

bool COtherChoiseTable::ChoiceGetStar(DWORD table, DWORD enemyClass) const {
    if (table > 2 || enemyClass > 2) {
        LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, u"COtherChoiseTable::ChoiceGetStar",
                      u"COtherChoiseTable::ChoiceGetStar : テーブルか敵が範囲外です Table = %u "
                      u"Enemy = %u",
                      table, enemyClass);
        return false;
    }
    return TestField(table, enemyClass, u"COtherChoiseTable::ChoiceGetStar");
}

bool COtherChoiseTable::ChoiceUseStar(DWORD table, DWORD enemyClass) const {
    if (table > 2 || enemyClass > 2) {
        LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, u"COtherChoiseTable::ChoiceUseStar",
                      u"COtherChoiseTable::ChoiceGetStar : テーブルか敵が範囲外です Table = %u "
                      u"Enemy = %u",
                      table, enemyClass);
        return false;
    }
    // Fields 3 to 5 hold these percentages, one for each enemy class, after the three that
    // ChoiceGetStar reads.
    return TestField(table, 3 + enemyClass, u"COtherChoiseTable::ChoiceUseStar");
}

bool COtherChoiseTable::ChoiceSaisyuEntyou(DWORD table, DWORD count) const {
    if (table > 2 || count > 1) {
        LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, u"COtherChoiseTable::ChoiceSaisyuEntyou",
                      u"COtherChoiseTable::ChoiceSaisyuEntyou : テーブルか敵が範囲外です Table = "
                      u"%u count = %u",
                      table, count);
        return false;
    }
    // Count 0 reads field 6 and count 1 reads field 7.
    return TestField(table, 6 + count, u"COtherChoiseTable::ChoiceSaisyuEntyou");
}

bool COtherChoiseTable::ChoiceSaisyuStar(DWORD table) const {
    if (table > 2) {
        LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, u"COtherChoiseTable::ChoiceSaisyuStar",
                      u"COtherChoiseTable::ChoiceSaisyuStar : テーブルが範囲外です Table = %u",
                      table);
        return false;
    }
    return TestField(table, 10, u"COtherChoiseTable::ChoiceSaisyuStar");
}

// ---- gathering lists ----

DWORD CSaisyuItemList::GetKind(INT32 point, WORD* kind) const {
    // The test for 1 or more comes before the subtraction, since point 0 would otherwise wrap to a
    // huge index.
    const SSaisyuItemList* record = point >= 1 ? GetRecord(DWORD(point - 1)) : nullptr;
    if (record == nullptr || kind == nullptr) {
        return 1;
    }
    *kind = record->kind;
    return 0;
}

DWORD CSaisyuItemList::Choice(INT32 point, WCHAR* name, INT32 bonus) const {
    if (name == nullptr) {
        return 1;
    }
    // Emptied before the first lookup, so a failed draw leaves an empty string and not the name
    // from an earlier call.
    name[0] = 0;
    const SSaisyuItemList* record = point >= 1 ? GetRecord(DWORD(point - 1)) : nullptr;
    if (record == nullptr) {
        return 1;
    }
    const INT32 r = mirabu::CrtRand() % 1000;
    const SSaisyuItem* chosen = nullptr;
    for (const SSaisyuItem& item : record->items) {
        // Thresholds are running totals out of 1000, so they must rise through the list. With 500,
        // 800 and 1000 a draw of 650 takes the second item; a bonus of 200 lifts the first to 700
        // and it wins instead. The bonus thus favours the first item at the expense of the last
        // ones.
        if (item.threshold + bonus > r) {
            chosen = &item;
            break;
        }
    }
    if (chosen == nullptr) {
        LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, u"CSaisyuItemList::Choice", u"error");
        return 1;
    }
    std::copy(std::begin(chosen->itemName), std::end(chosen->itemName), name);
    // Ends the name even if the record fills the whole field without a terminator.
    name[kSaisyuNameChars - 1] = 0;
    const CItemDefineList* items = GetItemDefineList();
    // An item missing from the definitions is only reported; the name stays and the draw still
    // counts as a success. The "none" name is a valid draw that needs no definition.
    if ((items == nullptr || items->FindItem(name) == nullptr) && !IsNoneName(name)) {
        LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, u"CSaisyuItemList::Choice",
                      u"採取 リスト[%2d]  : アイテム [%s] が存在しません。", point, name);
    }
    return 0;
}

// ---- staged-scene files ----

const WCHAR* CEnsyutuFileList::GetName(DWORD id, DWORD stage, DWORD side) const {
    const SEnsyutuFileList* record = GetRecord(id);
    if (record == nullptr || stage > 3 || side > 1) {
        return nullptr;
    }
    // The answer points into the table's own record, so it must not be used after the table is
    // released or loaded again.
    const WCHAR* name = record->names[stage][side];
    return name[0] == 0 || IsNoneName(name) ? nullptr : name;
}
