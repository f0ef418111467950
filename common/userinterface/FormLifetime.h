// The life of a form's object behind its item, shared by every form procedure: made and
// initialised at FM_CREATE (a failure answers 0, so no item is made), deleted at FM_DESTROY.
#pragma once

#include <new>

#include "common/userinterface/WidgetRoot.h"
#include "lib/app/Logger.h"

namespace GsUIF {

// True when the message was FM_CREATE or FM_DESTROY; *result is then the procedure's answer.
template <class Form, class Param>
bool HandleFormLifetime(CItem* item, DWORD message, void* parameter, UINT_PTR userData,
                        DWORD* result) {
    switch (message) {
        case FM_CREATE: {
            auto* form = new (std::nothrow) Form();
            if (form == nullptr) {
                *result = 0;
                return true;
            }
            item->SetUserData(reinterpret_cast<UINT_PTR>(form));
            if (!form->Init(item, static_cast<const Param*>(parameter))) {
                LogPrintf(SRCLOC, LogLevelError, u"error");
                *result = 0;
                return true;
            }
            *result = DefaultItemProc(item, message, parameter, item->GetUserData());
            return true;
        }
        case FM_DESTROY:
            delete reinterpret_cast<Form*>(userData);
            item->SetUserData(0);
            *result = DefaultItemProc(item, message, parameter, 0);
            return true;
        default:
            return false;
    }
}

} // namespace GsUIF
