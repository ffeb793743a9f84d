#include "subclass.h"

#include "connectform.h"
#include "rasapi.h"

#include <QPointer>

#include <array>

namespace {

// The slot's procedure: offers each event of the hooked dialog to its SubclassProcess and lets
// it go on to the dialog when that did not handle it.
class SlotFilter : public QObject
{
public:
    explicit SlotFilter(ConnectForm *dialog)
        : QObject(dialog)
        , m_dialog(dialog)
    {
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_dialog)
            return false;
        const bool dial = event->type() == RASAPI::DialEventMessage();
        const auto *report = dial ? static_cast<RasDialEvent *>(event) : nullptr;
        return m_dialog->SubclassProcess(watched, event->type(), report ? report->state() : 0,
                   report ? report->error() : 0)
            != 0;
    }

private:
    ConnectForm *m_dialog;
};

struct Slot
{
    // Both go with the dialog, so a destroyed dialog leaves its slot free.
    QPointer<ConnectForm> owner;
    QPointer<SlotFilter> filter;
};

std::array<Slot, SubClass::SlotCount> &slots()
{
    static std::array<Slot, SubClass::SlotCount> table;
    return table;
}

} // namespace

void SubClass::HookWindow(ConnectForm *dialog)
{
    auto &table = slots();
    for (const Slot &slot : table) {
        if (slot.owner == dialog)
            return;
    }
    for (Slot &slot : table) {
        if (!slot.owner) {
            slot.owner = dialog;
            slot.filter = new SlotFilter(dialog);
            dialog->installEventFilter(slot.filter);
            return;
        }
    }
}

void SubClass::UnhookWindow(ConnectForm *dialog)
{
    for (Slot &slot : slots()) {
        if (slot.owner == dialog) {
            dialog->removeEventFilter(slot.filter);
            // Later: this may run inside the filter's own eventFilter.
            slot.filter->deleteLater();
            slot = {};
        }
    }
}
