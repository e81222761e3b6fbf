<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Localizable</name>
    <message>
        <source>SenderMismatch</source>
        <translation>应答来自其他地址，未登录</translation>
    </message>
</context>
</TS>
