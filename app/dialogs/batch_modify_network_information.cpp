/*
 * Fills the address fields from the selected devices, then turns the user's input into one modify
 * request per planned entry. The rules for loading and saving come from NetworkLoadFor and
 * PlanNetworkSave; the code here moves text between controls and those plans and reports the
 * outcome. The selection is resolved again at save time, so the plan rests on the devices as they
 * are then. Requests leave through modify_, which a caller can replace.
 */
#include "app/dialogs/batch_modify_network_information.h"

#include <QPushButton>

#include "app/dialogs/field_text.h"
#include "app/dialogs/network_rules.h"
#include "app/model/device_base.h"
#include "app/platform/string_table.h"
#include "app/search/search_device.h"
#include "ui_batch_modify_network_information.h"

namespace {

// Gives the string table key of the message for a refused field. None yields an empty key, and the
// save handler does not ask for it in that case.
const char* RefusalKey(dialogs::NetworkRefusal r) {
    using R = dialogs::NetworkRefusal;
    switch (r) {
        case R::Address:
            return "InvalidIPAddress";
        case R::Netmask:
            return "InvalidNetmask";
        case R::Gateway:
            return "InvalidGateway";
        case R::Dns1:
            return "InvalidDNS1";
        case R::Dns2:
            return "InvalidDNS2";
        case R::None:
            break;
    }
    return "";
}

// The order here is address, netmask, gateway, DNS 1, DNS 2, and it has to match the member order
// of LanTexts, because the braces fill it by position.
dialogs::LanTexts Texts(const QString& ip, const QString& mask, const QString& gw, const QString& d1,
                        const QString& d2) {
    return {ip.toStdString(), mask.toStdString(), gw.toStdString(), d1.toStdString(), d2.toStdString()};
}

}  // namespace

BatchModifyNetworkInformation::BatchModifyNetworkInformation(dialogs::SelectionFn selection, QWidget* parent,
                                                             ModifyFn modify)
    : SettingsDialog(std::move(selection), parent),
      ui_(std::make_unique<Ui::BatchModifyNetworkInformation>()),
      modify_(std::move(modify)) {
    // An empty function would throw when called, so the shared search client steps in when the
    // caller passes none.
    if (!modify_)
        modify_ = [](const IPC_ENTRY_QE& entry) {
            return SearchDevice::shareSearchDevice().ModiyIpc(&entry);
        };
    ui_->setupUi(this);
    Centre();

    const dialogs::NetworkLoad load = dialogs::NetworkLoadFor(dialogs::NetworkDevicesOf(Selection()));
    if (load.fill) {
        ui_->IPaddress->setText(QString::fromStdString(load.lan.ip));
        ui_->gateway->setText(QString::fromStdString(load.lan.gateway));
        ui_->netmask->setText(QString::fromStdString(load.lan.netmask));
        ui_->dns1->setText(QString::fromStdString(load.lan.dns1));
        ui_->dns2->setText(QString::fromStdString(load.lan.dns2));
        // The check box is touched only when the load plan says so; otherwise it keeps the state
        // from the form.
        if (load.setDhcp) ui_->dhcp->setChecked(load.dhcp);
    }
    // setChecked does not emit clicked, and the slot is connected only below, so the fields are
    // matched to the check box by hand here.
    EnableFields(!ui_->dhcp->isChecked());

    connect(ui_->dhcp, &QCheckBox::clicked, this, &BatchModifyNetworkInformation::BtnClickDhcpBtn);
    connect(ui_->saveButton, &QPushButton::clicked, this, &BatchModifyNetworkInformation::BtnClickSaveBtn);
}

BatchModifyNetworkInformation::~BatchModifyNetworkInformation() = default;

void BatchModifyNetworkInformation::EnableFields(bool on) {
    for (QLineEdit* f : {ui_->IPaddress, ui_->netmask, ui_->gateway, ui_->dns1, ui_->dns2}) f->setEnabled(on);
}

void BatchModifyNetworkInformation::BtnClickDhcpBtn() { EnableFields(!ui_->dhcp->isChecked()); }

void BatchModifyNetworkInformation::BtnClickSaveBtn() {
    const dialogs::DeviceList rows = Selection();
    dialogs::NetworkEdit edit;
    edit.lan = Texts(ui_->IPaddress->text(), ui_->netmask->text(), ui_->gateway->text(), ui_->dns1->text(),
                     ui_->dns2->text());
    edit.dhcp = ui_->dhcp->isChecked();
    const dialogs::NetworkSavePlan plan = dialogs::PlanNetworkSave(dialogs::NetworkDevicesOf(rows), edit);
    // A refused field ends the save before any request goes out, and the dialog stays open with
    // the input intact.
    if (plan.refusal != dialogs::NetworkRefusal::None) {
        Alert(Loc(RefusalKey(plan.refusal)));
        return;
    }
    bool handedOn = false;
    // modify_ stands on the left of the || so that it runs for every entry; the other way round,
    // the first success would skip the rest. Results 1, 0, 1 give handedOn true, after three
    // calls.
    for (const IPC_ENTRY_QE& entry : plan.requests) handedOn = modify_(entry) == 0 || handedOn;
    if (plan.confirm && handedOn) Alert(Loc("Success"));
    if (!plan.notSent.empty()) {
        // Name the devices that got nothing as the table shows them: serial and address.
        QStringList names;
        // The numbers in notSent are row positions, so they are looked up in the same rows the
        // plan was made from. Resolving the selection again here could pair them with other
        // devices.
        for (size_t row : plan.notSent)
            if (row < rows.size() && rows[row])
                names << QStringLiteral("%1 (%2)").arg(rows[row]->devSn(), rows[row]->devIP());
        Alert(Loc("AddressRangeTooHigh").arg(names.join(QStringLiteral(", "))));
    }
    if (plan.close) accept();
}

QString BatchModifyNetworkInformation::MakeNetworkLanCfgXml(const QString& serialNumber,
                                                            DEV_NETWORK_LAN_CFG lanCfg) {
    // Starts zeroed, so members that DEV_NETWORK_LAN_CFG does not supply stay zero. The two
    // structs are separate layouts, which is why the values are carried over one by one instead of
    // as a block.
    DEV_LAN_CFG lan{};
    dialogs::CopyToField(lan.MACAddress, dialogs::FieldText(lanCfg.MACAddress));
    lan.dhcpEnable = lanCfg.dhcpEnable;
    dialogs::CopyToField(lan.IPAddress, dialogs::FieldText(lanCfg.IPAddress));
    dialogs::CopyToField(lan.netMask, dialogs::FieldText(lanCfg.netMask));
    dialogs::CopyToField(lan.gateWay, dialogs::FieldText(lanCfg.gateWay));
    dialogs::CopyToField(lan.DNS1, dialogs::FieldText(lanCfg.DNS1));
    dialogs::CopyToField(lan.DNS2, dialogs::FieldText(lanCfg.DNS2));
    return SearchDevice::MakeModifyXmlStr(serialNumber, &lan);
}

QLineEdit* BatchModifyNetworkInformation::IPaddress() const { return ui_->IPaddress; }
QLineEdit* BatchModifyNetworkInformation::netmask() const { return ui_->netmask; }
QLineEdit* BatchModifyNetworkInformation::gateway() const { return ui_->gateway; }
QLineEdit* BatchModifyNetworkInformation::dns1() const { return ui_->dns1; }
QLineEdit* BatchModifyNetworkInformation::dns2() const { return ui_->dns2; }
QCheckBox* BatchModifyNetworkInformation::dhcp() const { return ui_->dhcp; }
