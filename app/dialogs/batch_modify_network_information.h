// The network settings dialog: address, netmask, gateway, DNS servers and DHCP of one or several
// selected devices. It works from the devices' search entries and sends LAN modify requests
// over the search channel through the front end's search client; with several devices the
// addresses are numbered upwards from the address field.
#pragma once

#include <QCheckBox>
#include <QLineEdit>
#include <QString>
#include <functional>
#include <memory>

#include "app/dialogs/settings_dialog.h"

namespace Ui {
class BatchModifyNetworkInformation;
}

// LAN settings in the 340-byte layout without the ONVIF switch.
struct DEV_NETWORK_LAN_CFG {
    char MACAddress[18];
    int16_t dhcpEnable;
    char IPAddress[64];
    char netMask[64];
    char gateWay[64];
    char DNS1[64];
    char DNS2[64];
};
static_assert(sizeof(DEV_NETWORK_LAN_CFG) == 340, "DEV_NETWORK_LAN_CFG layout");

class BatchModifyNetworkInformation : public dialogs::SettingsDialog {
    Q_OBJECT
  public:
    // Sends one LAN modify request (code 2) for an entry; 0 when it was handed on.
    using ModifyFn = std::function<int(const IPC_ENTRY_QE&)>;

    // Fills the fields from the selection at once. modify defaults to the shared search client.
    explicit BatchModifyNetworkInformation(dialogs::SelectionFn selection, QWidget* parent = nullptr,
                                           ModifyFn modify = nullptr);
    ~BatchModifyNetworkInformation() override;

    // The DHCP check box: on disables the five text fields.
    void BtnClickDhcpBtn();
    // The save button.
    void BtnClickSaveBtn();

    // The body of a LAN modify request for a serial number and LAN settings: the same text as
    // the search client's.
    static QString MakeNetworkLanCfgXml(const QString& serialNumber, DEV_NETWORK_LAN_CFG lanCfg);

    QLineEdit* IPaddress() const;
    QLineEdit* netmask() const;
    QLineEdit* gateway() const;
    QLineEdit* dns1() const;
    QLineEdit* dns2() const;
    QCheckBox* dhcp() const;

  private:
    void EnableFields(bool on);

    std::unique_ptr<Ui::BatchModifyNetworkInformation> ui_;
    ModifyFn modify_;
};
