<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Localizable</name>
    <message>
        <source>SenderMismatch</source>
        <translation>应答来自其他地址，未登录</translation>
    </message>
    <message>
        <source>SerialClaimed</source>
        <translation>另一地址声称拥有此序列号</translation>
    </message>
    <message>
        <source>LoginHeldBack</source>
        <translation>离线：文件描述符不足，未登录</translation>
    </message>
    <message>
        <source>LiveViewHeldBack</source>
        <translation>文件描述符不足，未开始实时预览</translation>
    </message>
</context>
</TS>
