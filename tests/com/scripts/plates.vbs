' The component from VBScript, late bound, against three simulated plates
' (RAVUREVARE_SIMULATE=3). Prints one line per check and a summary; the test passes when the
' summary says that no check failed (a script that stops early prints no summary).
Option Explicit

Dim checks, failures
checks = 0
failures = 0

Sub Check(what, actual, expected)
    checks = checks + 1
    If actual = expected Then
        WScript.Echo "ok " & what
    Else
        failures = failures + 1
        WScript.Echo "not ok " & what & ": got [" & actual & "], expected [" & expected & "]"
    End If
End Sub

' Checks the error that the statement before it raised (under On Error Resume Next).
Sub CheckError(what, number, description)
    Dim gotNumber, gotSource, gotDescription
    gotNumber = Err.Number
    gotSource = Err.Source
    gotDescription = Err.Description
    Err.Clear
    Check what & " number", gotNumber, number
    Check what & " source", gotSource, "VI ZIV ODE ZI Ruzevo Vadirerud"
    Check what & " description", gotDescription, description
End Sub

Dim devices, plates, plate
Set devices = CreateObject("ZEL_USBHIDIO.ZEL_HID_Devices")

' Without arguments: vendor PlateVendorID, product 1, any version.
devices.PlateDevicesOpen
Set plates = devices.Plates
Check "Plates.Count", plates.Count, 3
Check "the same collection every time", plates Is devices.Plates, True

' Item by position and by serial number (any letter case); nothing beyond the last.
Check "Item(1)", plates.Item(1).SerialNumber, "SIM0001"
Check "Item(""sim0003"")", plates.Item("sim0003").SerialNumber, "SIM0003"
Check "Item(4) is Nothing", plates.Item(4) Is Nothing, True
Check "Item(""no such plate"") is Nothing", plates.Item("no such plate") Is Nothing, True
Check "Item(2) is Item(""SIM0002"")", plates.Item(2) Is plates.Item("SIM0002"), True
' VBScript keeps the enumerator (an object reference without IDispatch, VarType 13) but cannot
' walk it; the JScript client does.
Check "NewEnum hands out an enumerator", VarType(plates.NewEnum), vbDataObject

Set plate = plates.Item(1)
Check "DeviceIsOpen", plate.DeviceIsOpen, True
Check "VID", plate.VID, &H2B9F
Check "DevType", plate.DevType, 0

' Lets and gets.
Check "Key starts empty", plate.Key, ""
plate.Key = "left plate"
Check "Key", plates.Item(1).Key, "left plate"
plate.AD_Frequency = 100
Check "AD_Frequency", plate.AD_Frequency, 100
Check "AD_TurboMode after AD_Frequency", plate.AD_TurboMode, 16
plate.ZeroElem(2) = 1234
Check "ZeroElem without Default", plate.ZeroElem(2), 1234
Check "ZeroElem(2, True) is the default set", plate.ZeroElem(2, True) <> 1234, True
plate.CalibMatElem(1, 1) = 999.5
Check "CalibMatElem", plate.CalibMatElem(1, 1), 999.5

' A let of DevicePathName with one argument takes it as the path (ReOpen false).
Dim path
path = plate.DevicePathName
plate.DevicePathName = path
Check "DevicePathName let with one argument", plate.DevicePathName, path
Check "still open", plate.DeviceIsOpen, True

' Runs with every argument left out.
plate.Acquisition_start
Check "Acquisition_start without arguments", plate.AcquisitionON, True
plate.Acquisition_stop
plates.Item(2).Capture_Converter_Start
Check "Capture_Converter_Start without arguments", plates.Item(2).AcquisitionON, True
plates.Item(2).Capture_Converter_Stop

' Host errors: number, source, description.
Dim x
On Error Resume Next
x = plate.CalibMatElem(5, 0)
CheckError "CalibMatElem row 5", &H8004062C, "The application tried to Get an invalid device calibration element row (5)."
plate.ZeroElem(7) = 1
CheckError "ZeroElem channel 7", &H800404B3, "The application tried to set an invalid device zero element (7)."
Set x = plates.Item(0)
CheckError "Item(0)", 9, "Subscript out of range"
devices.PlateDevicesOpen 1, 1, 70000
CheckError "VersionNumber too large", 6, "Overflow"
devices.PlateDevicesOpen 1, 1, "abc"
CheckError "VersionNumber not a number", 13, "Type mismatch"
On Error GoTo 0

devices.PlateDevicesClose
Check "PlateDevicesClose empties the collection", plates.Count, 0

WScript.Echo "done: " & checks & " checks, " & failures & " failed"
