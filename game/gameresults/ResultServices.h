// Hands the result unlocking to the parts that report progress: the adventure's unlock command
// and the dungeon's explored share.
#pragma once

// Idempotent; the adventure's weapon services already installed are kept behind it.
void InstallResultServices();
