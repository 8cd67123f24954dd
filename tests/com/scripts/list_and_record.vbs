' Lists the plates and records a few samples from the first one.
Dim devices, plates, plate, i, reported, done

Set devices = WScript.CreateObject("ZEL_USBHIDIO.ZEL_HID_Devices")
devices.PlateDevicesOpen          ' the component's plates: vendor PlateVendorID, product 1
Set plates = devices.Plates
WScript.Echo plates.Count & " plate(s)"
For i = 1 To plates.Count
    Set plate = plates.Item(i)
    WScript.Echo "  " & plate.SerialNumber & ", firmware " & plate.FirmwareVersionMajor & "." & _
        plate.FirmwareVersionMinor & ", " & plate.AD_Frequency & " Hz"
Next

If plates.Count > 0 Then
    Set plate = plates.Item(1)
    WScript.ConnectObject plate, "Plate_"     ' events go to the Plate_... procedures below
    reported = 0
    done = False
    plate.Acquisition_start 10, , True, False, 0   ' 10 samples, every one reported
    Do Until done
        WScript.Sleep 50                      ' lets the component's timers and events run
    Loop
End If

Sub Plate_SampleIn(Sample, ConverterData, ConverterVolts)
    reported = reported + 1
    WScript.Echo "  sample " & Sample
End Sub

Sub Plate_TestDone(Samples, Forces, Volts)
    WScript.Echo "recorded " & Samples & " samples, " & reported & " reported"
    done = True
End Sub
