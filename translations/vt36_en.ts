<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Accessible</name>
    <message>
        <source>串口</source>
        <translation>serial port</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>baud rate</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>stop bits</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>parity</translation>
    </message>
    <message>
        <source>通讯监视</source>
        <translation>Traffic monitor</translation>
    </message>
    <message>
        <source>指示灯</source>
        <translation>lamp</translation>
    </message>
    <message>
        <source>关</source>
        <translation>off</translation>
    </message>
    <message>
        <source>开</source>
        <translation>on</translation>
    </message>
    <message>
        <source>模块时间</source>
        <translation>module clock</translation>
    </message>
</context>
<context>
    <name>DetectHandlers</name>
    <message>
        <source>检测已取消</source>
        <translation>Search cancelled</translation>
    </message>
</context>
<context>
    <name>Net</name>
    <message>
        <source>服务器名称无法解析</source>
        <translation>Server name not found</translation>
    </message>
    <message>
        <source>服务器名称解析超时</source>
        <translation>Server name lookup timed out</translation>
    </message>
    <message>
        <source>服务器拒绝连接</source>
        <translation>Server refused the connection</translation>
    </message>
    <message>
        <source>无法到达服务器</source>
        <translation>Server unreachable</translation>
    </message>
    <message>
        <source>连接服务器超时</source>
        <translation>Connecting to the server timed out</translation>
    </message>
    <message>
        <source>服务器不支持 RFC 2217</source>
        <translation>The server does not support RFC 2217</translation>
    </message>
    <message>
        <source>服务器未应答 RFC 2217 协商(可能是原始 TCP 端口)</source>
        <translation>No RFC 2217 answer from the server (a raw TCP port?)</translation>
    </message>
    <message>
        <source>服务器消息: </source>
        <translation>Server says: </translation>
    </message>
    <message>
        <source>服务器已断开连接</source>
        <translation>The server closed the connection</translation>
    </message>
    <message>
        <source>服务器不接收数据, 连接已断开</source>
        <translation>The server took no data; disconnected</translation>
    </message>
    <message>
        <source>已取消连接</source>
        <translation>Connection cancelled</translation>
    </message>
    <message>
        <source>服务器发送大量 telnet 命令, 连接已断开</source>
        <translation>The server floods telnet commands; the connection was dropped</translation>
    </message>
</context>
<context>
    <name>PortProblem</name>
    <message>
        <source>在 Linux 上，串口设备属于 dialout 组: 请执行 sudo usermod -aG dialout $USER，然后注销并重新登录。</source>
        <translation>On Linux, serial devices belong to the group dialout: run sudo usermod -aG dialout $USER, then log out and in again.</translation>
    </message>
    <message>
        <source>打开串口失败: 本机串口不支持 %1 波特率。
请选择其他波特率。</source>
        <translation>Could not open the port: this PC&apos;s port does not support %1 bit/s.
Please pick another rate.</translation>
    </message>
    <message>
        <source>打开串口失败: %1 不存在。
请检查串口线或 USB 转换器是否已连接。</source>
        <translation>Could not open the port: %1 does not exist.
Check that the cable or USB adapter is connected.</translation>
    </message>
    <message>
        <source>打开串口失败: 没有权限打开 %1。
</source>
        <translation>Could not open the port: no permission to open %1.
</translation>
    </message>
    <message>
        <source>打开串口失败: 无法连接 %1 的串口服务器。
请检查网络和服务器地址。</source>
        <translation>Could not open the port: cannot reach the serial server of %1.
Check the network and the server&apos;s address.</translation>
    </message>
    <message>
        <source>打开串口失败: %1 不是串口设备。
请检查端口文件夹中的链接。</source>
        <translation>Could not open the port: %1 is not a serial device.
Check the link in the port folder.</translation>
    </message>
    <message>
        <source>打开串口失败: %1 无法打开。
它可能正被其他程序使用，或不接受所选的线路设置。</source>
        <translation>Could not open the port: %1 cannot be opened.
Another program may be using it, or it does not take the chosen line settings.</translation>
    </message>
    <message>
        <source>本机不支持此波特率</source>
        <translation>rate not supported here</translation>
    </message>
    <message>
        <source>串口不存在</source>
        <translation>no such port</translation>
    </message>
    <message>
        <source>没有权限打开串口</source>
        <translation>no permission</translation>
    </message>
    <message>
        <source>无法连接串口服务器</source>
        <translation>server unreachable</translation>
    </message>
    <message>
        <source>不是串口设备</source>
        <translation>not a serial device</translation>
    </message>
    <message>
        <source>串口无法打开</source>
        <translation>cannot open</translation>
    </message>
</context>
<context>
    <name>QTabBar</name>
    <message>
        <source>Scroll Left</source>
        <translation>Scroll Left</translation>
    </message>
    <message>
        <source>Scroll Right</source>
        <translation>Scroll Right</translation>
    </message>
</context>
<context>
    <name>Refusal</name>
    <message>
        <source>非法功能</source>
        <translation>illegal function</translation>
    </message>
    <message>
        <source>非法数据地址</source>
        <translation>illegal data address</translation>
    </message>
    <message>
        <source>非法数据值</source>
        <translation>illegal data value</translation>
    </message>
    <message>
        <source>从站设备故障</source>
        <translation>server device failure</translation>
    </message>
    <message>
        <source>确认</source>
        <translation>acknowledge</translation>
    </message>
    <message>
        <source>从站设备忙</source>
        <translation>server device busy</translation>
    </message>
    <message>
        <source>存储奇偶性差错</source>
        <translation>memory parity error</translation>
    </message>
    <message>
        <source>不可用网关路径</source>
        <translation>gateway path unavailable</translation>
    </message>
    <message>
        <source>网关目标设备响应失败</source>
        <translation>gateway target failed to respond</translation>
    </message>
    <message>
        <source>未知异常</source>
        <translation>unknown exception</translation>
    </message>
    <message>
        <source>网关回答: 异常 %1 (%2)</source>
        <translation>Gateway answered: exception %1 (%2)</translation>
    </message>
    <message>
        <source>网关未能把请求送到模块 (异常 %1: %2)。</source>
        <translation>The gateway did not get the request to the module (exception %1: %2).</translation>
    </message>
    <message>
        <source>模块拒绝: 异常 %1 (%2)</source>
        <translation>Module refused: exception %1 (%2)</translation>
    </message>
    <message>
        <source>复位通信参数失败: 模块拒绝 (异常 %1: %2)。
模块只在上电后 2 秒内接受复位: 请给模块重新上电，并在 2 秒内点击“复位通信参数”。</source>
        <translation>Reset of the line settings failed: the module refused (exception %1: %2).
The module takes the reset only within 2 s of power-up: power it up again and click &quot;Reset line&quot; within 2 s.</translation>
    </message>
    <message>
        <source>模块拒绝了此设置 (异常 %1: %2)。</source>
        <translation>The module refused this setting (exception %1: %2).</translation>
    </message>
</context>
<context>
    <name>SafeFile</name>
    <message>
        <source>没有文件名</source>
        <translation>no file name</translation>
    </message>
    <message>
        <source>这是一个指向不存在文件的链接</source>
        <translation>it is a link to a file that does not exist</translation>
    </message>
    <message>
        <source>这是一个文件夹</source>
        <translation>it is a folder</translation>
    </message>
    <message>
        <source>这不是普通文件 (可能是管道或设备)</source>
        <translation>it is not a regular file (a pipe or a device?)</translation>
    </message>
    <message>
        <source>写入失败</source>
        <translation>the write failed</translation>
    </message>
</context>
<context>
    <name>frmMain</name>
    <message>
        <source>不支持43000</source>
        <translation>43000 not supported</translation>
    </message>
    <message>
        <source>基本功能</source>
        <translation>General</translation>
    </message>
    <message>
        <source>传感器</source>
        <translation>Sensor</translation>
    </message>
    <message>
        <source>声光报警</source>
        <translation>Alarms</translation>
    </message>
    <message>
        <source>继电器输出</source>
        <translation>Relays</translation>
    </message>
    <message>
        <source>通迅口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>通迅地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>复位通信参数</source>
        <translation>Reset line</translation>
    </message>
    <message>
        <source>在模块上电2秒内发送指令可进行波特率，校验，停止位，站地址复位成9600，8 N 1 1</source>
        <translation>Sent within 2 s of power-up, resets the baud rate, parity, stop bits and station address to 9600, 8 N 1, 1</translation>
    </message>
    <message>
        <source>重启模块</source>
        <translation>Restart</translation>
    </message>
    <message>
        <source>本软件不支持43000波特率<byte value="xd"/>
</source>
        <translation>43000 bit/s is not supported<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>不支持1.5位</source>
        <translation>1.5 stop bits not supported</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>自动查找</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>请先关闭串口</source>
        <translation>Close the port first</translation>
    </message>
    <message>
        <source>需要配置的设备的站地址,0为广播地址</source>
        <translation>Station address of the module to set up; 0 is broadcast</translation>
    </message>
    <message>
        <source>设置为当前时间</source>
        <translation>Set to PC time</translation>
    </message>
    <message>
        <source>站地址设置</source>
        <translation>Station address</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Set</translation>
    </message>
    <message>
        <source>读取</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>硬件随机编号</source>
        <translation>Hardware serial number</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>Stop bits</translation>
    </message>
    <message>
        <source>PC端不支持1.5，可使用2.0停止位测试</source>
        <translation>The PC cannot use 1.5; test with 2.0 stop bits</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>可设置为物理量或AD值显示</source>
        <translation>Can show physical values or AD values</translation>
    </message>
    <message>
        <source>实时温度</source>
        <translation>Temperature</translation>
    </message>
    <message>
        <source>传感器温度校准</source>
        <translation>Temperature correction</translation>
    </message>
    <message>
        <source>实时湿度</source>
        <translation>Humidity</translation>
    </message>
    <message>
        <source>传感器湿度校准</source>
        <translation>Humidity correction</translation>
    </message>
    <message>
        <source>测量更新时间</source>
        <translation>Update time</translation>
    </message>
    <message>
        <source>温度设置</source>
        <translation>Temperature limits</translation>
    </message>
    <message>
        <source>上限设置</source>
        <translation>Set high</translation>
    </message>
    <message>
        <source>下限设置</source>
        <translation>Set low</translation>
    </message>
    <message>
        <source>湿度设置</source>
        <translation>Humidity limits</translation>
    </message>
    <message>
        <source>温度报警使能设置</source>
        <translation>Enable</translation>
    </message>
    <message>
        <source>继电器温度动作值设置</source>
        <translation>Relay temperature set points</translation>
    </message>
    <message>
        <source>继电器湿度动作值设置</source>
        <translation>Relay humidity set points</translation>
    </message>
    <message>
        <source>继电器温度回差值</source>
        <translation>Relay temperature hysteresis</translation>
    </message>
    <message>
        <source>继电器湿度回差值</source>
        <translation>Relay humidity hysteresis</translation>
    </message>
    <message>
        <source>RY-T继电器动作测试</source>
        <translation>RY-T relay test</translation>
    </message>
    <message>
        <source>RY-H继电器动作测试</source>
        <translation>RY-H relay test</translation>
    </message>
    <message>
        <source>继电器动作模式</source>
        <translation>Relay mode</translation>
    </message>
    <message>
        <source>模式选择</source>
        <translation>Pick mode</translation>
    </message>
    <message>
        <source>远程模式</source>
        <translation>Remote</translation>
    </message>
    <message>
        <source>模式1</source>
        <translation>Mode 1</translation>
    </message>
    <message>
        <source>模式2</source>
        <translation>Mode 2</translation>
    </message>
    <message>
        <source>继电器延时设置(秒）</source>
        <translation>Relay delays (s)</translation>
    </message>
    <message>
        <source>动作时间</source>
        <translation>On delay</translation>
    </message>
    <message>
        <source>断开时间</source>
        <translation>Off delay</translation>
    </message>
    <message>
        <source>电阻值</source>
        <translation>Resistance</translation>
    </message>
    <message>
        <source>热电阻模式下也可以读到电阻值</source>
        <translation>The resistance can also be read in RTD mode</translation>
    </message>
    <message>
        <source>自动发送协议</source>
        <translation>Auto-send protocol</translation>
    </message>
    <message>
        <source>请选择</source>
        <translation>Choose</translation>
    </message>
    <message>
        <source>协议1</source>
        <translation>Proto 1</translation>
    </message>
    <message>
        <source>协议2</source>
        <translation>Proto 2</translation>
    </message>
    <message>
        <source>自动发送功能</source>
        <translation>Auto-send</translation>
    </message>
    <message>
        <source>传感器类型设置</source>
        <translation>Sensor type</translation>
    </message>
    <message>
        <source>RTD型可选PT100/PT1000,TC型可选8种类型</source>
        <translation>RTD: PT100 or PT1000; thermocouple: 8 types</translation>
    </message>
    <message>
        <source>未发现串口!</source>
        <translation>No serial port found!</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>串口已断开</source>
        <translation>Serial port disconnected</translation>
    </message>
    <message>
        <source>温度报警使能设置</source>
        <comment>alarm_temp_enable</comment>
        <translation>Temperature alarm</translation>
    </message>
    <message>
        <source>温度报警使能设置</source>
        <comment>alarm_hum_enable</comment>
        <translation>Humidity alarm</translation>
    </message>
    <message>
        <source>温度报警使能设置</source>
        <comment>relay_temp_enable</comment>
        <translation>RY-T relay (temperature)</translation>
    </message>
    <message>
        <source>温度报警使能设置</source>
        <comment>relay_hum_enable</comment>
        <translation>RY-H relay (humidity)</translation>
    </message>
    <message>
        <source>VT36调试软件</source>
        <translation>VT36 Setup Tool</translation>
    </message>
    <message>
        <source>VT36 调试软件</source>
        <translation>VT36 Setup Tool</translation>
    </message>
    <message>
        <source>上限</source>
        <translation>high</translation>
    </message>
    <message>
        <source>下限</source>
        <translation>low</translation>
    </message>
    <message>
        <source>打开</source>
        <comment>switch</comment>
        <translation>On</translation>
    </message>
    <message>
        <source>关闭</source>
        <comment>switch</comment>
        <translation>Off</translation>
    </message>
    <message>
        <source>语言 / Language</source>
        <translation>Language / 语言</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>正在连接串口服务器, 按此取消</source>
        <translation>Connecting to the serial server; click to cancel</translation>
    </message>
    <message>
        <source>正在连接串口服务器…</source>
        <translation>Connecting to the serial server…</translation>
    </message>
    <message>
        <source>串口已断开: </source>
        <translation>Serial port disconnected: </translation>
    </message>
    <message>
        <source>这些串口设备没有权限打开: %1</source>
        <translation>No permission to open these serial devices: %1</translation>
    </message>
    <message>
        <source>停止查找 (Esc)</source>
        <translation>Stop search (Esc)</translation>
    </message>
    <message>
        <source>%1 - 正在查找 COM%2 %3</source>
        <translation>%1 - searching COM%2 %3</translation>
    </message>
    <message>
        <source>没有找到模块: COM%1-COM%2 在各波特率下都没有应答。</source>
        <translation>No module found: nothing answered on COM%1-COM%2 at any rate.</translation>
    </message>
    <message>
        <source>在 %1 以 %2 波特率找到模块，但它不在串口列表中 (可能被其他程序占用)。</source>
        <translation>A module answered on %1 at %2 bit/s, but the port is not in the list (another program may hold it).</translation>
    </message>
    <message>
        <source>在 %1 以 %2 波特率找到模块。
现在打开此串口吗?</source>
        <translation>A module answered on %1 at %2 bit/s.
Open this port now?</translation>
    </message>
    <message>
        <source>应答状态</source>
        <translation>Reply status</translation>
    </message>
    <message>
        <source>请先选择
%1</source>
        <translation>Please choose first
%1</translation>
    </message>
    <message>
        <source>%1 (使用中)</source>
        <translation>%1 (in use)</translation>
    </message>
    <message>
        <source>此串口正被其他程序使用</source>
        <translation>This port is in use by another program</translation>
    </message>
    <message>
        <source>此串口正被其他程序使用: %1</source>
        <translation>This port is in use by another program: %1</translation>
    </message>
    <message>
        <source>正在使用它的进程: %1</source>
        <translation>Process using it: %1</translation>
    </message>
    <message>
        <source>无应答</source>
        <translation>No reply</translation>
    </message>
    <message>
        <source>无应答: %1</source>
        <translation>No reply: %1</translation>
    </message>
    <message>
        <source>模块拒绝: %1 (异常码 %2)</source>
        <translation>Refused by the module: %1 (exception %2)</translation>
    </message>
    <message>
        <source>请求</source>
        <translation>request</translation>
    </message>
</context>
<context>
    <name>frmSplash</name>
    <message>
        <source>示例测控技术有限公司</source>
        <translation>Example M&amp;C Co., Ltd.</translation>
    </message>
    <message>
        <source>版权信息</source>
        <translation>Copyright</translation>
    </message>
    <message>
        <source>VT36 温度变送模块调试软件 </source>
        <translation>VT36 transmitter setup tool </translation>
    </message>
</context>
<context>
    <name>vt36::CommandEngine</name>
    <message>
        <source>%1: 请输入数值</source>
        <translation>%1: please enter a number</translation>
    </message>
    <message>
        <source>%1: 请输入%2到%3之间的数值</source>
        <translation>%1: please enter a number from %2 to %3</translation>
    </message>
    <message>
        <source>请先选择
</source>
        <translation>Please choose first
</translation>
    </message>
    <message>
        <source>无法读取电脑时间</source>
        <translation>Cannot read the PC&apos;s clock</translation>
    </message>
    <message>
        <source>yyyy年MM月dd日HH时mm分ss秒</source>
        <translation>yyyy-MM-dd HH:mm:ss</translation>
    </message>
    <message>
        <source>指令格式错误</source>
        <translation>Bad command format</translation>
    </message>
    <message>
        <source>Modbus TCP 网关: 网关自行设定其串口, 这里选的波特率、停止位和校验位不适用</source>
        <translation>Modbus TCP gateway: the gateway sets its serial side itself; the baud rate, stop bits and parity picked here do not apply</translation>
    </message>
    <message>
        <source>串口未打开!</source>
        <translation>Serial port not open!</translation>
    </message>
    <message>
        <source>发送失败: </source>
        <translation>Send failed: </translation>
    </message>
    <message>
        <source>发送: </source>
        <translation>Sent: </translation>
    </message>
    <message>
        <source>无应答: </source>
        <translation>No reply: </translation>
    </message>
    <message>
        <source>接收(校验错误): </source>
        <translation>Received (bad CRC): </translation>
    </message>
    <message>
        <source>接收: </source>
        <translation>Received: </translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>复位成功</source>
        <translation>Reset done</translation>
    </message>
    <message>
        <source>回显: </source>
        <translation>Echo: </translation>
    </message>
    <message>
        <source>未采用: </source>
        <translation>Not taken: </translation>
    </message>
    <message>
        <source>发送(回显检查): </source>
        <translation>Sent (echo check): </translation>
    </message>
    <message>
        <source>接收(回显检查): </source>
        <translation>Received (echo check): </translation>
    </message>
    <message>
        <source>多个模块在地址 0 应答: 请将通迅地址设为模块自己的地址</source>
        <translation>Several modules answer at address 0: set Address to the module&apos;s own address</translation>
    </message>
    <message>
        <source>只收到指令的回显: 模块没有应答</source>
        <translation>Only the line&apos;s echo of the command came back: the module did not answer</translation>
    </message>
</context>
<context>
    <name>vt36::DetectHandlers</name>
    <message>
        <source>, 波特率 = </source>
        <translation>, baud rate = </translation>
    </message>
    <message>
        <source>开始检测: COM-</source>
        <translation>Trying: COM-</translation>
    </message>
    <message>
        <source>完成检测: COM-</source>
        <translation>Tried: COM-</translation>
    </message>
    <message>
        <source>通讯正常</source>
        <translation>answered</translation>
    </message>
    <message>
        <source>通讯超时</source>
        <translation>timed out</translation>
    </message>
    <message>
        <source>收到: </source>
        <translation>Received: </translation>
    </message>
    <message>
        <source>检测完成!</source>
        <translation>Search done!</translation>
    </message>
</context>
<context>
    <name>vt36::MonitorPane</name>
    <message>
        <source>[已删去较早的 %1 行]</source>
        <translation>[%1 earlier lines removed]</translation>
    </message>
    <message>
        <source>保存通讯记录</source>
        <translation>Save the traffic log</translation>
    </message>
    <message>
        <source>文本文件 (*.txt)</source>
        <translation>Text files (*.txt)</translation>
    </message>
    <message>
        <source>无法保存通讯记录到 %1:
%2</source>
        <translation>Could not save the traffic log to %1:
%2</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>全选</source>
        <translation>Select all</translation>
    </message>
    <message>
        <source>另存为文本...</source>
        <translation>Save as text...</translation>
    </message>
    <message>
        <source>清除</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>暂停滚动</source>
        <translation>Pause scrolling</translation>
    </message>
    <message>
        <source>显示时间</source>
        <translation>Show times</translation>
    </message>
</context>
<context>
    <name>vt36::TrendPage</name>
    <message>
        <source>曲线</source>
        <translation>Trend</translation>
    </message>
    <message>
        <source>0.5 秒</source>
        <translation>0.5 s</translation>
    </message>
    <message>
        <source>1 秒</source>
        <translation>1 s</translation>
    </message>
    <message>
        <source>2 秒</source>
        <translation>2 s</translation>
    </message>
    <message>
        <source>5 秒</source>
        <translation>5 s</translation>
    </message>
    <message>
        <source>10 秒</source>
        <translation>10 s</translation>
    </message>
    <message>
        <source>30 秒</source>
        <translation>30 s</translation>
    </message>
    <message>
        <source>1 分钟</source>
        <translation>1 min</translation>
    </message>
    <message>
        <source>5 分钟</source>
        <translation>5 min</translation>
    </message>
    <message>
        <source>10 分钟</source>
        <translation>10 min</translation>
    </message>
    <message>
        <source>30 分钟</source>
        <translation>30 min</translation>
    </message>
    <message>
        <source>1 小时</source>
        <translation>1 h</translation>
    </message>
    <message>
        <source>无应答</source>
        <translation>no reply</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>error</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>间隔</source>
        <translation>Every</translation>
    </message>
    <message>
        <source>温度 (°C)</source>
        <translation>Temperature (°C)</translation>
    </message>
    <message>
        <source>湿度 (%RH)</source>
        <translation>Humidity (%RH)</translation>
    </message>
    <message>
        <source>串口未打开!</source>
        <translation>Port not open!</translation>
    </message>
    <message>
        <source>通迅地址: 请输入0到255之间的数值</source>
        <translation>Address: enter 0 to 255</translation>
    </message>
    <message>
        <source>样本 %1 跳过 %2</source>
        <translation>%1 read, %2 skipped</translation>
    </message>
    <message>
        <source>%1  温度 %2  湿度 %3</source>
        <translation>%1  T %2  RH %3</translation>
    </message>
    <message>
        <source>导出CSV...</source>
        <translation>Export CSV...</translation>
    </message>
    <message>
        <source>导出CSV</source>
        <translation>Export CSV</translation>
    </message>
    <message>
        <source>CSV文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>无法写入 %1: %2</source>
        <translation>Cannot write %1: %2</translation>
    </message>
    <message>
        <source>导出PNG...</source>
        <translation>Export PNG...</translation>
    </message>
    <message>
        <source>导出PNG</source>
        <translation>Export PNG</translation>
    </message>
    <message>
        <source>PNG图片 (*.png)</source>
        <translation>PNG images (*.png)</translation>
    </message>
    <message>
        <source>跟随最新</source>
        <translation>Follow newest</translation>
    </message>
    <message>
        <source>显示全部</source>
        <translation>Show all</translation>
    </message>
    <message>
        <source>清除曲线</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>温度和湿度曲线</source>
        <translation>Temperature and humidity chart</translation>
    </message>
    <message>
        <source>VT36 温度和湿度  %1 – %2</source>
        <translation>VT36 temperature and humidity  %1 – %2</translation>
    </message>
    <message>
        <source>右击曲线: 导出CSV或PNG; 滚轮或 +/- 缩放, 拖动或 ←/→ 平移</source>
        <translation>Right-click: CSV or PNG; wheel or +/- zooms, drag or ←/→ pans</translation>
    </message>
    <message>
        <source>无法生成图片</source>
        <translation>the picture could not be made</translation>
    </message>
</context>
</TS>
