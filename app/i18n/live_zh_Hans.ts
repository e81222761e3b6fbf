<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Localizable</name>
    <message>
        <source>停止播放</source>
        <translation>停止播放</translation>
    </message>
    <message>
        <source>打开声音</source>
        <translation>打开声音</translation>
    </message>
    <message>
        <source>关闭声音</source>
        <translation>关闭声音</translation>
    </message>
    <message>
        <source>实时预览</source>
        <translation>实时预览</translation>
    </message>
</context>
</TS>
