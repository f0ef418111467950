/*
 * Translates the text cells of a floor layer into the floor grid. The first character of a cell
 * picks what it is, and the second usually carries a number or letter. The event, value and model
 * readers walk the same 64 by 64 cells through GetCell and write to the CMaze they are given. The
 * layer text itself stays unchanged, so FindCell can still locate a cell after the grid has been
 * edited. The event reader also consults scenario variables, which decide the arrival cell.
 */
#include "game/dungeon/KoteiMapData.h"

#include "common/scenariocontrol/ScenarioVariable.h"
#include "common/utilitys/Utility.h"
#include "game/dungeon/Maze.h"
#include "lib/app/Logger.h"
#include "platform/dialog/WinDialog.h"

namespace {

bool IsUpper(WCHAR c) {
    return c >= u'A' && c <= u'Z';
}

bool IsLower(WCHAR c) {
    return c >= u'a' && c <= u'z';
}

// Level 0 for an error, 1 for a notice; the dungeon's message boxes only log.
constexpr UINT kNotice = MB_OK;

} // namespace

// Callers cannot tell a missing number from zero: "M" and "M0" both give 0. Case is lost too, as
// "Mc" and "MC" both give 12.
INT32 ReadCellValue(const WCHAR* cell) {
    if (cell == nullptr || cell[0] == 0) {
        return 0;
    }
    const WCHAR c = cell[1];
    if (IsUpper(c)) {
        return 10 + (c - u'A');
    }
    if (IsLower(c)) {
        return 10 + (c - u'a');
    }
    return c >= u'0' && c <= u'9' ? c - u'0' : 0;
}

HRESULT CKoteiMapData::CheckLoaded() {
    // Extra rows are accepted, but the grid readers stop at 64, while FindCell searches every row
    // loaded.
    if (GetCount() < kMapLayerRows) {
        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"%u rows, a floor has %u",
                           GetCount(), kMapLayerRows);
    }
    return S_OK;
}

const WCHAR* CKoteiMapData::GetCell(INT32 x, INT32 y) const {
    // A negative y has to be caught before the cast to DWORD below makes it a huge row number.
    if (x < 0 || y < 0 || x >= INT32(kMapLayerWidth)) {
        return nullptr;
    }
    const SKoteiMapData* row = GetRecord(DWORD(y));
    return row != nullptr ? row->cells[x] : nullptr;
}

HRESULT CKoteiMapData::ReadEventLayer(CMaze* grid, INT32* partyX, INT32* partyY) const {
    const INT32 mainSearch = GetScenarioVariableValue(u"nDungeonMainSearch", 0);
    const INT32 ladderIndex = GetScenarioVariableValue(u"nDungeonLadderIndex", 0);
    const INT32 ladderUpDown = GetScenarioVariableValue(u"nDungeonLadderUpDown", 0);
    for (INT32 y = 0; y < INT32(kMapLayerRows); ++y) {
        for (INT32 x = 0; x < INT32(kMapLayerWidth); ++x) {
            const WCHAR* cell = GetCell(x, y);
            if (cell == nullptr) {
                continue;
            }
            // Opens whatever does not start with '1', blanks included; a '1' keeps the wall state
            // the grid came with. This runs before the switch because the 壊 case puts its wall
            // back.
            if (cell[0] != u'1') {
                grid->SetWall(x, y, 0);
            }
            const INT32 n = ReadCellValue(cell);
            // Picks the party's cell when number and direction both match: with
            // nDungeonLadderUpDown 1 and nDungeonLadderIndex 2, the cell 下2 is taken. If several
            // match, the last one in reading order wins.
            const auto arrive = [&](INT32 upDown) {
                if (ladderUpDown == upDown && n == ladderIndex && partyX != nullptr &&
                    partyY != nullptr) {
                    *partyX = x;
                    *partyY = y;
                }
            };
            switch (cell[0]) {
                case u'M':
                    grid->SetEventCode(x, y, WORD(n));
                    break;
                case u'採':
                    // Gather numbers have to stay below 20, since 70 + 20 is the main search code.
                    grid->SetEventCode(x, y, WORD(DungeonEventGather + n));
                    break;
                case u'ボ':
                    if (mainSearch != 0) {
                        grid->SetEventCode(x, y, DungeonEventMainSearch);
                    }
                    break;
                case u'F':
                    grid->SetEventCode(x, y, WORD(DungeonEventSound + n));
                    // The grid gets a sound point for 0 and 1; higher numbers set the event code
                    // alone.
                    if (n == 0 || n == 1) {
                        grid->SetSoundPoint(DWORD(n), x, y);
                    }
                    break;
                case u'E':
                    grid->SetEventCode(x, y, WORD(DungeonEventEnemy + n));
                    break;
                case u'壊':
                    grid->SetWall(x, y, 1);
                    grid->SetEventCode(x, y, WORD(DungeonEventMapObject + n));
                    break;
                case u'始':
                case u'上':
                    grid->SetEventCode(x, y, WORD(DungeonEventLadderUp + n));
                    arrive(0);
                    break;
                case u'終':
                case u'下':
                    grid->SetEventCode(x, y, WORD(DungeonEventLadderDown + n));
                    arrive(1);
                    break;
                case u'↑':
                    grid->SetEventCode(x, y, DungeonEventArrowNorth);
                    break;
                case u'→':
                    grid->SetEventCode(x, y, DungeonEventArrowNorth + 1);
                    break;
                case u'↓':
                    grid->SetEventCode(x, y, DungeonEventArrowNorth + 2);
                    break;
                case u'←':
                    grid->SetEventCode(x, y, DungeonEventArrowNorth + 3);
                    break;
                case u'ワ':
                    // Case matters here, so the raw letter is used instead of n, which folds it:
                    // ワC becomes 0x4002 and ワc becomes 0x5002.
                    if (IsUpper(cell[1])) {
                        grid->SetEventCode(x, y, WORD(DungeonEventWarpIn + (cell[1] - u'A')));
                        break;
                    }
                    if (!IsLower(cell[1])) {
                        LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, u"ReadEventLayer",
                                      u"ワープ指定にアルファベト以外が使われています");
                    }
                    grid->SetEventCode(x, y, WORD(DungeonEventWarpOut + (cell[1] - u'a')));
                    break;
                default:
                    break;
            }
        }
    }
    return S_OK;
}

HRESULT CKoteiMapData::ReadValueLayer(CMaze* grid) const {
    for (INT32 y = 0; y < INT32(kMapLayerRows); ++y) {
        for (INT32 x = 0; x < INT32(kMapLayerWidth); ++x) {
            const WCHAR* cell = GetCell(x, y);
            // S and K cells end up alike in the grid: S7 stores 7 and Kb stores 11.
            if (cell != nullptr && (cell[0] == u'S' || cell[0] == u'K')) {
                grid->SetValue(x, y, BYTE(ReadCellValue(cell)));
            }
        }
    }
    return S_OK;
}

HRESULT CKoteiMapData::CreateModelDataList(CMaze* grid) const {
    for (INT32 y = 0; y < INT32(kMapLayerRows); ++y) {
        for (INT32 x = 0; x < INT32(kMapLayerWidth); ++x) {
            const WCHAR* cell = GetCell(x, y);
            if (cell == nullptr) {
                continue;
            }
            // Kind 0 is also what the letter A gives, so blank cells and unmatched text share it.
            WORD kind = 0;
            if (cell[0] == u'1' && cell[1] == 0) {
                kind = DungeonMeshBlock;
            } else if (IsUpper(cell[0])) {
                kind = WORD(cell[0] - u'A');
            } else if (cell[0] == u'階' && cell[1] == u'上') {
                kind = DungeonMeshStairsUp;
            } else if (cell[0] == u'階' && cell[1] == u'下') {
                kind = DungeonMeshStairsDown;
            } else if (cell[0] == u'階') {
                LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, u"CreateModelDataList",
                              u"CreateModelDataList : 階段の２文字目の指定が異常です=%s x=%d y=%d",
                              cell + 1, x, y);
            }
            grid->SetMeshKind(x, y, kind);
            // A variant needs exactly one character and a lower-case letter after it: Bc is kind
            // 1, variant 2. The test of cell[0] keeps units behind an empty cell's terminator from
            // being taken for a variant.
            if (kind < DungeonMeshStairsUp && cell[0] != 0 && IsLower(cell[1]) && cell[2] == 0) {
                grid->SetMeshVariant(x, y, BYTE(cell[1] - u'a'));
            }
        }
    }
    return S_OK;
}

// Reads the first character, where the event and value layers keep their number in the second. A
// valid field is 1 to 9, so 0 can stand for a missing or malformed cell.
INT32 CKoteiMapData::GetEnemyFieldIndex(INT32 x, INT32 y) const {
    const WCHAR* cell = GetCell(x, y);
    if (cell != nullptr && cell[0] >= u'1' && cell[0] <= u'9') {
        return cell[0] - u'0';
    }
    LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, u"GetEnemyFieldIndex",
                  u"GetEnemyFieldIndex : 文字の指定が異常です=%s x=%d y=%d",
                  cell != nullptr ? cell : u"", x, y);
    return 0;
}

// The answer for no match is 1, which SUCCEEDED also accepts, so callers have to compare with 0 as
// RestoreMapObject does. x and y are left untouched in that case.
HRESULT CKoteiMapData::FindCell(const WCHAR* text, INT32* x, INT32* y) const {
    if (text == nullptr || x == nullptr || y == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    // One-character text matches only cells of one character, because the second unit must then be
    // 0.
    const WCHAR second = text[0] != 0 ? text[1] : 0;
    for (DWORD row = 0; row < GetCount(); ++row) {
        for (DWORD column = 0; column < kMapLayerWidth; ++column) {
            const WCHAR* cell = GetRecord(row)->cells[column];
            if (cell[0] == text[0] && cell[1] == second) {
                *x = INT32(column);
                *y = INT32(row);
                return 0;
            }
        }
    }
    LogMessageBox(SRCLOC, nullptr, kNotice, u"FindCell",
                  u"データ検索　 : マップデータ [%s] が存在しません。", text);
    return 1;
}
