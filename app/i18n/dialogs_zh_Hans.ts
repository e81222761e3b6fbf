<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Localizable</name>
    <message>
        <source>Success</source>
        <translation>网络设置请求已发送。</translation>
    </message>
    <message>
        <source>ValueOutOfRange</source>
        <translation>数值超出范围：帧率 1 至 30，码率 1 至 200，初始量化值 200 至 5000（主码流）和 50 至 1000（子码流）。</translation>
    </message>
    <message>
        <source>InvalidIPAddress</source>
        <translation>IP 地址不是有效的 IPv4 地址（例如 192.168.1.160）。</translation>
    </message>
    <message>
        <source>InvalidNetmask</source>
        <translation>子网掩码不是有效的 IPv4 地址（例如 255.255.255.0）。</translation>
    </message>
    <message>
        <source>InvalidGateway</source>
        <translation>网关不是有效的 IPv4 地址。</translation>
    </message>
    <message>
        <source>InvalidDNS1</source>
        <translation>DNS 1 不是有效的 IPv4 地址。</translation>
    </message>
    <message>
        <source>InvalidDNS2</source>
        <translation>DNS 2 不是有效的 IPv4 地址。</translation>
    </message>
    <message>
        <source>AddressRangeTooHigh</source>
        <translation>以下设备未发送，其地址将超过 .255（请选择较小的末位数字）：%1</translation>
    </message>
</context>
<context>
    <name>CodecConfigView</name>
    <message>
        <source>Video encoding</source>
        <translation>视频编码</translation>
    </message>
    <message>
        <source>Main stream</source>
        <translation>主码流</translation>
    </message>
    <message>
        <source>Sub stream</source>
        <translation>子码流</translation>
    </message>
    <message>
        <source>Encode format</source>
        <translation>编码格式</translation>
    </message>
    <message>
        <source>Resolution</source>
        <translation>分辨率</translation>
    </message>
    <message>
        <source>Bit rate control</source>
        <translation>码率控制</translation>
    </message>
    <message>
        <source>Frame rate</source>
        <translation>帧率</translation>
    </message>
    <message>
        <source>Bit rate</source>
        <translation>码率</translation>
    </message>
    <message>
        <source>Initial quantiser</source>
        <translation>初始量化值</translation>
    </message>
    <message>
        <source>Encode profile</source>
        <translation>编码档次</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
</context>
<context>
    <name>AudioCaptureDlg</name>
    <message>
        <source>Audio capture</source>
        <translation>音频采集</translation>
    </message>
    <message>
        <source>Amplify</source>
        <translation>放大</translation>
    </message>
    <message>
        <source>Capture volume</source>
        <translation>采集音量</translation>
    </message>
    <message>
        <source>Play volume</source>
        <translation>播放音量</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
</context>
<context>
    <name>AudioEncodeDlg</name>
    <message>
        <source>Audio encoding</source>
        <translation>音频编码</translation>
    </message>
    <message>
        <source>Audio on</source>
        <translation>开启音频</translation>
    </message>
    <message>
        <source>Encode type</source>
        <translation>编码类型</translation>
    </message>
    <message>
        <source>Sample rate</source>
        <translation>采样率</translation>
    </message>
    <message>
        <source>Bit rate</source>
        <translation>码率</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
</context>
<context>
    <name>BatchModifyNetworkInformation</name>
    <message>
        <source>Network settings</source>
        <translation>网络设置</translation>
    </message>
    <message>
        <source>DHCP</source>
        <translation>DHCP</translation>
    </message>
    <message>
        <source>IP address</source>
        <translation>IP 地址</translation>
    </message>
    <message>
        <source>Netmask</source>
        <translation>子网掩码</translation>
    </message>
    <message>
        <source>Gateway</source>
        <translation>网关</translation>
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
        <translation>保存</translation>
    </message>
</context>
</TS>
