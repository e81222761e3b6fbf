<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Localizable</name>
    <message>
        <source>Success</source>
        <translation>The network settings request was sent.</translation>
    </message>
    <message>
        <source>ValueOutOfRange</source>
        <translation>A number is outside its range: frame rate 1 to 30, bit rate 1 to 200, initial quantiser 200 to 5000 (main stream) and 50 to 1000 (sub stream).</translation>
    </message>
    <message>
        <source>InvalidIPAddress</source>
        <translation>The IP address is not a dotted IPv4 address (for example 192.168.1.160).</translation>
    </message>
    <message>
        <source>InvalidNetmask</source>
        <translation>The netmask is not a dotted IPv4 address (for example 255.255.255.0).</translation>
    </message>
    <message>
        <source>InvalidGateway</source>
        <translation>The gateway is not a dotted IPv4 address.</translation>
    </message>
    <message>
        <source>InvalidDNS1</source>
        <translation>DNS 1 is not a dotted IPv4 address.</translation>
    </message>
    <message>
        <source>InvalidDNS2</source>
        <translation>DNS 2 is not a dotted IPv4 address.</translation>
    </message>
    <message>
        <source>AddressRangeTooHigh</source>
        <translation>Not sent, their address would go beyond .255 (choose a lower last number): %1</translation>
    </message>
</context>
<context>
    <name>CodecConfigView</name>
    <message>
        <source>Video encoding</source>
        <translation>Video encoding</translation>
    </message>
    <message>
        <source>Main stream</source>
        <translation>Main stream</translation>
    </message>
    <message>
        <source>Sub stream</source>
        <translation>Sub stream</translation>
    </message>
    <message>
        <source>Encode format</source>
        <translation>Encode format</translation>
    </message>
    <message>
        <source>Resolution</source>
        <translation>Resolution</translation>
    </message>
    <message>
        <source>Bit rate control</source>
        <translation>Bit rate control</translation>
    </message>
    <message>
        <source>Frame rate</source>
        <translation>Frame rate</translation>
    </message>
    <message>
        <source>Bit rate</source>
        <translation>Bit rate</translation>
    </message>
    <message>
        <source>Initial quantiser</source>
        <translation>Initial quantiser</translation>
    </message>
    <message>
        <source>Encode profile</source>
        <translation>Encode profile</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Save</translation>
    </message>
</context>
<context>
    <name>AudioCaptureDlg</name>
    <message>
        <source>Audio capture</source>
        <translation>Audio capture</translation>
    </message>
    <message>
        <source>Amplify</source>
        <translation>Amplify</translation>
    </message>
    <message>
        <source>Capture volume</source>
        <translation>Capture volume</translation>
    </message>
    <message>
        <source>Play volume</source>
        <translation>Play volume</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Save</translation>
    </message>
</context>
<context>
    <name>AudioEncodeDlg</name>
    <message>
        <source>Audio encoding</source>
        <translation>Audio encoding</translation>
    </message>
    <message>
        <source>Audio on</source>
        <translation>Audio on</translation>
    </message>
    <message>
        <source>Encode type</source>
        <translation>Encode type</translation>
    </message>
    <message>
        <source>Sample rate</source>
        <translation>Sample rate</translation>
    </message>
    <message>
        <source>Bit rate</source>
        <translation>Bit rate</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Save</translation>
    </message>
</context>
<context>
    <name>BatchModifyNetworkInformation</name>
    <message>
        <source>Network settings</source>
        <translation>Network settings</translation>
    </message>
    <message>
        <source>DHCP</source>
        <translation>DHCP</translation>
    </message>
    <message>
        <source>IP address</source>
        <translation>IP address</translation>
    </message>
    <message>
        <source>Netmask</source>
        <translation>Netmask</translation>
    </message>
    <message>
        <source>Gateway</source>
        <translation>Gateway</translation>
    </message>
    <message>
        <source>DNS 1</source>
        <translation>DNS 1</translation>
    </message>
    <message>
        <source>DNS 2</source>
        <translation>DNS 2</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Save</translation>
    </message>
</context>
</TS>
