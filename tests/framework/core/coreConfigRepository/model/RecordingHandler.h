// RecordingHandler.h - a command handler for tests: records which slot ran
// for which configuration ID, answers a preset code per slot, and for gets
// delivers a text through the command's setter.
#ifndef ORVA_RECORDING_HANDLER_H
#define ORVA_RECORDING_HANDLER_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "model/IConfigCommand.h"
#include "model/IConfigCommandHandler.h"

class RecordingHandler : public IConfigCommandHandler {
public:
    struct Call {
        int iSlot;
        uint32_t uiConfigID;
        bool operator==(const Call& o) const { return iSlot == o.iSlot && uiConfigID == o.uiConfigID; }
    };

    int32_t HandleAdd(IConfigCommand* p) override { return Record(1, p); }
    int32_t HandleSet(IConfigCommand* p) override { return Record(2, p); }
    int32_t HandleRemove(IConfigCommand* p) override { return Record(3, p); }
    int32_t HandleGet(IConfigCommand* p) override {
        // Whether the text fits is up to the request's value type; the tests
        // read the value back, and the slot answers its preset code either way.
        if (!m_wstrGetAnswer.empty()) (void)p->SetWString(m_wstrGetAnswer);
        return Record(4, p);
    }
    int32_t HandleType5(IConfigCommand* p) override { return Record(5, p); }
    int32_t HandleType6(IConfigCommand* p) override { return Record(6, p); }

    // Code answered by slot 1..6 (0x20FF0000 unless set).
    int32_t m_aiAnswer[7] = {0, 0x20FF0000, 0x20FF0000, 0x20FF0000, 0x20FF0000, 0x20FF0000, 0x20FF0000};
    // Text a get delivers through SetWString; nothing when empty.
    std::u16string m_wstrGetAnswer;
    std::vector<Call> m_Calls;
    // What each call saw as the command's text value (GetWString), in order.
    std::vector<std::u16string> m_SeenTexts;

private:
    int32_t Record(int iSlot, IConfigCommand* p) {
        m_Calls.push_back({iSlot, p->GetConfigID()});
        std::u16string wstrText;
        (void)p->GetWString(wstrText);  // a command without a text value is recorded as ""
        m_SeenTexts.push_back(wstrText);
        return m_aiAnswer[iSlot];
    }
};

#endif // ORVA_RECORDING_HANDLER_H
