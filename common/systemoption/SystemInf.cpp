/*
 * Defines the shared settings record, which starts with its class's defaults.
 */
#include "common/systemoption/SystemInf.h"

CSystemInf g_SystemInf;
