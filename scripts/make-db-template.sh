#!/usr/bin/env bash
# Builds an empty database file from a DDL script: make-db-template.sh SCHEMA.sql OUT.fdb
# Used at build time for the tests' template databases, which need no durability: forced
# writes are switched off so that commits do not wait for the disk.
set -euo pipefail
ddl=$1
out=$2
export ISC_USER=${ISC_USER:-SYSDBA}
rm -f "$out" "$out.part"
printf "CREATE DATABASE '%s' PAGE_SIZE 8192 DEFAULT CHARACTER SET NONE;\nINPUT '%s';\n" "$out.part" "$ddl" \
  | isql-fb -q -b
gfix -write async "$out.part"
mv "$out.part" "$out"
