// The training table "Training.bin" of "dc.arc": one record of four gains per partner.
#pragma once

#include "game/datachar/TableLayouts.h"

constexpr DWORD kTrainingRecords = 4;

class CTrainingDefineLoader : public TLayoutTable<STrainingData> {
public:
    CTrainingDefineLoader() : TLayoutTable<STrainingData>(kTrainingDataLayout) {}
};
