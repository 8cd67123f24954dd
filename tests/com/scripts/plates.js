// The component from JScript, late bound, against three simulated plates
// (RAVUREVARE_SIMULATE=3). Prints one line per check and a summary; the test passes when the
// summary says that no check failed (a script that stops early prints no summary).

var checks = 0, failures = 0;

function check(what, actual, expected) {
    checks++;
    if (actual === expected) {
        WScript.Echo("ok " + what);
    } else {
        failures++;
        WScript.Echo("not ok " + what + ": got [" + actual + "], expected [" + expected + "]");
    }
}

// Runs `action` and checks the error it raises. JScript gives the error's number as a signed
// 32-bit HRESULT; a runtime error n arrives as 0x800A0000 + n.
function checkError(what, action, number, description) {
    try {
        action();
        check(what + " raises an error", false, true);
    } catch (e) {
        check(what + " number", e.number, number | 0);
        check(what + " description", e.description, description);
    }
}

var devices = new ActiveXObject("ZEL_USBHIDIO.ZEL_HID_Devices");
devices.PlateDevicesOpen();
var plates = devices.Plates;
check("Plates.Count", plates.Count, 3);

// NewEnum hands out an enumerator that a script walks like a collection.
var serials = [];
for (var walk = new Enumerator(plates.NewEnum); !walk.atEnd(); walk.moveNext())
    serials.push(walk.item().SerialNumber);
check("NewEnum walks the plates in position order", serials.join(","), "SIM0001,SIM0002,SIM0003");

check("Item(3)", plates.Item(3).SerialNumber, "SIM0003");
check("Item(\"Sim0002\")", plates.Item("Sim0002").SerialNumber, "SIM0002");
check("Item(4) is null", plates.Item(4), null);

var plate = plates.Item(1);
check("FirmwareVersionMajor", plate.FirmwareVersionMajor, 2);
plate.Key = "right plate";
check("Key", plates.Item(1).Key, "right plate");
plate.AD_Resolution = 16;
check("AD_Resolution", plate.AD_Resolution, 16);
plate.AD_VExcitation = 2.5;
check("AD_VExcitation is stored as its 8-bit code", Math.abs(plate.AD_VExcitation - 2.5) < 0.02, true);
// JScript has no syntax for a property get with arguments: it calls it.
check("CalibMatElem(2, 2)", plate.CalibMatElem(2, 2), 2000);

// A run with every argument left out, stopped again.
plate.Acquisition_start();
check("Acquisition_start()", plate.AcquisitionON, true);
plate.Acquisition_stop();

checkError("CalibMatElem(1, 9)", function () { return plate.CalibMatElem(1, 9); }, 0x8004062C,
           "The application tried to Get an invalid device calibration element Column (9).");
checkError("Item(-1)", function () { return plates.Item(-1); }, 0x800A0009, "Subscript out of range");
checkError("PlateDevicesOpen(1, 1, 99999)", function () { devices.PlateDevicesOpen(1, 1, 99999); }, 0x800A0006,
           "Overflow");

WScript.Echo("done: " + checks + " checks, " + failures + " failed");
