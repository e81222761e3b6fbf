<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Localizable</name>
    <message>
        <source>Refresh</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>BatchReboot</source>
        <translation>Reboot</translation>
    </message>
    <message>
        <source>BatchRestore</source>
        <translation>Restore defaults</translation>
    </message>
    <message>
        <source>BatchModifyNetwork</source>
        <translation>Network settings</translation>
    </message>
    <message>
        <source>BatchSetVideoCodec</source>
        <translation>Media settings</translation>
    </message>
    <message>
        <source>BatchSet5060HZ</source>
        <translation>50/60 Hz</translation>
    </message>
    <message>
        <source>BatchSetOnvif</source>
        <translation>ONVIF</translation>
    </message>
    <message>
        <source>BrowerFilePath</source>
        <translation>Browse...</translation>
    </message>
    <message>
        <source>UpgradeFireware</source>
        <translation>Upgrade firmware</translation>
    </message>
    <message>
        <source>SN</source>
        <translation>Serial number</translation>
    </message>
    <message>
        <source>IPAddress</source>
        <translation>IP address</translation>
    </message>
    <message>
        <source>Model</source>
        <translation>Model</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>MacAddress</source>
        <translation>MAC address</translation>
    </message>
    <message>
        <source>P2pid</source>
        <translation>P2P ID</translation>
    </message>
    <message>
        <source>Netmask</source>
        <translation>Netmask</translation>
    </message>
    <message>
        <source>Runtimes</source>
        <translation>Running time</translation>
    </message>
    <message>
        <source>P2pStatus</source>
        <translation>P2P status</translation>
    </message>
    <message>
        <source>DeviceNum</source>
        <translation>Devices</translation>
    </message>
    <message>
        <source>UpgradeFailed</source>
        <translation>Upgrade failed</translation>
    </message>
    <message>
        <source>UpgradeHeldBack</source>
        <translation>Too few file descriptors: upgrade not started</translation>
    </message>
    <message>
        <source>Upgreadeing</source>
        <translation>Upgrading</translation>
    </message>
    <message>
        <source>Holdon</source>
        <translation>please wait</translation>
    </message>
    <message>
        <source>UpgreadeStatus_2</source>
        <translation>Firmware sent, device is upgrading</translation>
    </message>
    <message>
        <source>DeviceCount %1</source>
        <translation>Devices: %1</translation>
    </message>
    <message>
        <source>DeviceListFull %1</source>
        <translation>Devices: %1 (list full)</translation>
    </message>
    <message>
        <source>UpgradeProgress %1</source>
        <translation>Upgrading %1%, please wait...</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>Offline</translation>
    </message>
    <message>
        <source>Online</source>
        <translation>Online</translation>
    </message>
    <message>
        <source>MenuItem1</source>
        <translation>Video codec</translation>
    </message>
    <message>
        <source>MenuItem2</source>
        <translation>Video encoding...</translation>
    </message>
    <message>
        <source>MenuItem3</source>
        <translation>Audio capture...</translation>
    </message>
    <message>
        <source>MenuItem4</source>
        <translation>Audio encoding...</translation>
    </message>
    <message>
        <source>50HZ</source>
        <translation>50 Hz</translation>
    </message>
    <message>
        <source>60HZ</source>
        <translation>60 Hz</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Enable</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>Disable</translation>
    </message>
    <message>
        <source>Goto Web</source>
        <translation>Open web page</translation>
    </message>
    <message>
        <source>FrontSnapShot</source>
        <translation>Snapshot</translation>
    </message>
    <message>
        <source>OpenImageFile</source>
        <translation>Open snapshot folder</translation>
    </message>
    <message>
        <source>SetOnvifSuccess</source>
        <translation>ONVIF setting sent</translation>
    </message>
    <message>
        <source>SetOnvifFailed</source>
        <translation>ONVIF setting not sent</translation>
    </message>
    <message>
        <source>SetOnvifUnchanged</source>
        <translation>ONVIF already set</translation>
    </message>
    <message>
        <source>SetEncodeSuccess</source>
        <translation>Codec setting sent</translation>
    </message>
    <message>
        <source>SetEncodeFailed</source>
        <translation>Codec setting not sent</translation>
    </message>
    <message>
        <source>SetEncodeUnchanged</source>
        <translation>Codec already set</translation>
    </message>
    <message>
        <source>SetTvSuccess</source>
        <translation>TV system setting sent</translation>
    </message>
    <message>
        <source>SetTvFailed</source>
        <translation>TV system setting not sent</translation>
    </message>
    <message>
        <source>SetTvUnchanged</source>
        <translation>TV system already set</translation>
    </message>
    <message>
        <source>SnapshotFailed</source>
        <translation>Snapshot download failed</translation>
    </message>
    <message>
        <source>SnapshotHeldBack</source>
        <translation>Too few file descriptors: snapshot not downloaded</translation>
    </message>
    <message>
        <source>在线</source>
        <translation>Online</translation>
    </message>
    <message>
        <source>离线</source>
        <translation>Offline</translation>
    </message>
    <message>
        <source>Please Selected Device！</source>
        <translation>Please select a device!</translation>
    </message>
    <message>
        <source>登出设备</source>
        <translation>Logged out</translation>
    </message>
    <message>
        <source>设备正在重启...</source>
        <translation>Rebooting...</translation>
    </message>
</context>
</TS>
