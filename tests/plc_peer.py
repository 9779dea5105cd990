#!/usr/bin/env python3
# An independent PLC for the machine link: a Modbus TCP server built on pymodbus' library API,
# holding the demo machines where the demo mapping places them. It runs an editing cycle on
# machines K1 and K2 through tessaro-console on the Modbus link and then checks its registers,
# and that the station's own variables (the ones the mapping does not name) stayed in the
# project's machine.vars.
#
#   tests/plc_peer.py --console build/apps/tessaro-console/tessaro-console --demo demo
#
# The mapping file and machine.vars are read here with their documented formats and the values
# packed with pymodbus' own payload builder, so that nothing of the link's code judges itself.
import argparse
import asyncio
import json
import logging
import re
import shutil
import sys
import tempfile
from pathlib import Path

from pymodbus.constants import Endian
from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.payload import BinaryPayloadBuilder, BinaryPayloadDecoder
from pymodbus.server.async_io import ModbusTcpServer

REGISTERS = 1000
COILS = 100
HOLDING, COIL = 3, 1  # function codes that pick the register or coil store


def read_mapping(path):
    """NAME = UNIT KIND ADDRESS TYPE [COUNT] lines and wordorder lines."""
    default, per_unit, variables = "high-first", {}, {}
    for line in path.read_text(encoding="utf-8").splitlines():
        words = line.split("#")[0].split()
        if not words:
            continue
        if words[0].lower() == "wordorder":
            if len(words) == 2:
                default = words[1].lower()
            else:
                per_unit[int(words[1])] = words[2].lower()
            continue
        name, place = line.split(" = ", 1)
        unit, kind, address, typ, *count = place.split("#")[0].split()
        size = re.fullmatch(r"(?i)string\((\d+)\)", typ)
        variables[name.strip()] = {
            "unit": int(unit),
            "kind": kind.lower(),
            "address": int(address),
            "type": "string" if size else typ.lower(),
            "registers": int(size.group(1)) if size else 0,
            "count": int(count[0]) if count else None,
        }
    for v in variables.values():
        low_first = per_unit.get(v["unit"], default) == "low-first"
        v["wordorder"] = Endian.Little if low_first else Endian.Big
    return variables


def parse_value(text):
    text = text.strip()
    if text.startswith("["):
        return [parse_value(t) for t in re.findall(r'"(?:\\.|[^"\\])*"|[^,\[\]]+', text[1:-1])]
    if text.startswith('"'):
        return re.sub(r"\\(.)", r"\1", text[1:-1])
    if text in ("True", "False"):
        return text == "True"
    return float(text.rstrip("!&"))


def read_machine(path):
    values = {}
    for line in path.read_text(encoding="utf-8").splitlines():
        if line.strip() and not line.lstrip().startswith("#"):
            name, value = line.rsplit(" = ", 1)
            values[name.strip()] = parse_value(value)
    return values


def pack(v, value):
    """Registers (or coil states) of a value, packed by pymodbus."""
    if v["kind"] == "coil":
        return [bool(x) for x in (value if v["count"] else [value])]
    builder = BinaryPayloadBuilder(byteorder=Endian.Big, wordorder=v["wordorder"])
    for x in value if v["count"] else [value]:
        if v["type"] == "integer":
            builder.add_16bit_int(int(x))
        elif v["type"] == "long":
            builder.add_32bit_int(int(x))
        elif v["type"] == "single":
            builder.add_32bit_float(x)
        elif v["type"] == "double":
            builder.add_64bit_float(x)
        elif v["type"] == "boolean":
            builder.add_16bit_int(1 if x else 0)
        else:
            builder.add_string(x.encode("utf-8").ljust(2 * v["registers"], b"\0"))
    return builder.to_registers()


def unpack(v, registers):
    if v["kind"] == "coil":
        values = [bool(x) for x in registers]
        return values if v["count"] else values[0]
    decoder = BinaryPayloadDecoder.fromRegisters(
        registers, byteorder=Endian.Big, wordorder=v["wordorder"])
    values = []
    for _ in range(v["count"] or 1):
        if v["type"] in ("integer", "boolean"):
            values.append(decoder.decode_16bit_int())
        elif v["type"] == "long":
            values.append(decoder.decode_32bit_int())
        elif v["type"] == "single":
            values.append(decoder.decode_32bit_float())
        elif v["type"] == "double":
            values.append(decoder.decode_64bit_float())
        else:
            values.append(decoder.decode_string(2 * v["registers"]).split(b"\0")[0].decode())
    return values if v["count"] else values[0]


def size(v):
    width = {"integer": 1, "boolean": 1, "long": 2, "single": 2, "double": 4}.get(v["type"])
    if v["kind"] == "coil":
        return v["count"] or 1
    return (width or v["registers"]) * (v["count"] or 1)


CYCLE = """\
create
show
dump control SollwertBahn1 63
click SollwertBahn1 63
mask type 12.5
mask enter
key 10
var get Ch1.K1_T_duese<.mK1_dueseaender>
terminate
var set Ch-1.intern<.aktuelle_maschine> 2
create
show
click SollwertBahn2 101
mask type 33.25
mask enter
key 10
terminate
"""


def written_names(machine):
    p = f"Ch1.{machine}_T_duese<.m{machine}"
    return ["Ch-1.intern<.ocxname>"] + [p + s for s in (
        "_dueseabst_10>", "_dueseabst_11>", "_duese>", "_dueseoffset_20>", "_dueseanzahl_30>",
        "_dueseoffset_21>", "_dueseanzahl_31>", "_dueseaender>")]


async def run(console, project, mapping, machine):
    stores = {}
    for unit in sorted({v["unit"] for v in mapping.values()}):
        stores[unit] = ModbusSlaveContext(
            hr=ModbusSequentialDataBlock(0, [0] * REGISTERS),
            co=ModbusSequentialDataBlock(0, [False] * COILS),
            zero_mode=True)
    for name, value in machine.items():
        v = mapping.get(name)
        if v is None:
            continue  # the station's own, kept in its machine.vars
        fc = COIL if v["kind"] == "coil" else HOLDING
        stores[v["unit"]].setValues(fc, v["address"], pack(v, value))

    server = ModbusTcpServer(ModbusServerContext(slaves=stores, single=False),
                             address=("127.0.0.1", 0))
    serving = asyncio.create_task(server.serve_forever())
    await server.serving
    port = server.server.sockets[0].getsockname()[1]
    try:
        proc = await asyncio.create_subprocess_exec(
            console, "--project", str(project), "--link", f"modbus:127.0.0.1:{port}",
            stdin=asyncio.subprocess.PIPE, stdout=asyncio.subprocess.PIPE,
            stderr=asyncio.subprocess.PIPE)
        out, err = await asyncio.wait_for(proc.communicate(CYCLE.encode()), timeout=300)
    finally:
        await server.shutdown()
        serving.cancel()

    def registers(name):
        v = mapping[name]
        fc = COIL if v["kind"] == "coil" else HOLDING
        return unpack(v, stores[v["unit"]].getValues(fc, v["address"], size(v)))

    return proc.returncode, out.decode(), err.decode(), registers


def check(status, out, err, registers, machine, mapping, station):
    failures = []

    def expect(what, got, wanted):
        if got != wanted:
            failures.append(f"{what}: {got!r}, expected {wanted!r}")

    expect("exit status", status, 0)
    expect("standard error", err, "")
    lines = [json.loads(line) for line in out.splitlines()]
    expect("reports", [j["Report"] for j in lines if "Report" in j], [])
    expect("writes", [j["Write"]["name"] for j in lines if "Write" in j],
           written_names("K1") + written_names("K2"))
    expect("value shown in SollwertBahn1(63)",
           [j["Control"]["Value"] for j in lines if "Control" in j], [{"Single": 31}])
    expect("change flag read back", [j["Var"]["value"] for j in lines if "Var" in j],
           [{"Integer": 1}])

    for machine_name, unit_element, value in (("K1", 3, 12.5), ("K2", 41, 33.25)):
        p = f"Ch1.{machine_name}_T_duese<.m{machine_name}"
        nozzles = list(machine[p + "_duese>"])
        nozzles[unit_element] = value
        expect(f"{machine_name} nozzle array", registers(p + "_duese>"), nozzles)
        for suffix in ("_dueseabst_10>", "_dueseabst_11>"):
            expect(p + suffix, registers(p + suffix), machine[p + suffix])
        expect(f"{machine_name} track layout and change flag",
               [registers(p + s) for s in ("_dueseoffset_20>", "_dueseanzahl_30>",
                                           "_dueseoffset_21>", "_dueseanzahl_31>",
                                           "_dueseaender>")], [60, 30, 100, 9, 1])
    expect("the station's own variables on the PLC",
           [n for n in ("Ch-1.intern<.ocxname>", "Ch-1.intern<.aktuelle_maschine>",
                        "parameter<.maschinenbez_2>", "Ch-1.param_client<.arabisch>")
            if n in mapping], [])
    expect("component name", station["Ch-1.intern<.ocxname>"], "Q42_Tessaro")
    expect("current machine", station["Ch-1.intern<.aktuelle_maschine>"], 2)
    expect("designation of K2", station["parameter<.maschinenbez_2>"], "K2")
    expect("right-to-left flag", station["Ch-1.param_client<.arabisch>"], False)
    return failures


def main():
    parser = argparse.ArgumentParser(
        description="Runs an editing cycle through tessaro-console against a pymodbus PLC.")
    parser.add_argument("--console", required=True)
    parser.add_argument("--demo", required=True, type=Path)
    args = parser.parse_args()
    # pymodbus logs the connections it ends at shutdown as errors; they are none.
    logging.getLogger("pymodbus").setLevel(logging.CRITICAL)

    with tempfile.TemporaryDirectory(prefix="tessaro-peer-") as tmp:
        project = Path(tmp) / "project"
        shutil.copytree(args.demo, project, ignore=shutil.ignore_patterns("errors.log"))
        mapping = read_mapping(project / "modbus.map")
        machine = read_machine(project / "machine.vars")
        status, out, err, registers = asyncio.run(run(args.console, project, mapping, machine))
        station = read_machine(project / "machine.vars")
        failures = check(status, out, err, registers, machine, mapping, station)
    for f in failures:
        print("FAILED:", f)
    if not failures:
        print("the editing cycle reached the PLC's registers as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
