// What a private data needs to be written and read: the item definitions (and the tables a test
// adds) in a data folder, the local variables' names, a device for the thumbnails, and no
// characters in an empty party.
#pragma once

#include <gtest/gtest.h>

#include "game/SaveData/PrivateSaveData.h"
#include "game/datachar/GameData.h"
#include "tests/common/savecontrol/SaveTestSupport.h"
#include "tests/game/GameSaveSupport.h"
#include "tests/game/datachar/TableFixture.h"

class CPrivateDataFixture : public CTableTest {
protected:
    void SetUp() override {
        CTableTest::SetUp();
        WriteTable("ItemData001.bin", "ItemData\n1\t薬草\therb\t0\t99\t0\t0\t0\t草\n");
        WriteMoreTables();
        WriteMissingGlobalTables();
        LoadGlobalTables(kDataCharArchive);
        ASSERT_EQ(S_OK, GetItemStock()->BuildItemSet());
        m_device.Create();
        // The definition file names them in the program.
        g_LocalVariableNames.Clear();
        ASSERT_EQ(S_OK, g_LocalVariableNames.Add(u"lSeven", 7));
        ASSERT_EQ(S_OK, g_LocalVariableNames.Add(u"lLast", 499));
        GetCharCtrl()->RemoveAll();
        g_StdPartyInfo.Reset();
    }
    void TearDown() override {
        GetCharCtrl()->RemoveAll();
        g_StdPartyInfo.Reset();
        GetItemStock()->DeleteAll();
        g_LocalVariableNames.Clear();
        m_device.Release();
        ReleaseGlobalTables();
        CTableTest::TearDown();
    }
    // Tables beside the item definitions, written before the global tables load.
    virtual void WriteMoreTables() {}

    gamesave::CRecordFiles m_files;
    savetest::CSaveDevice m_device;
};
