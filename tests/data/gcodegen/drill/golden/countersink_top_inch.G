( Meridal v1.0.0  Last Release: Jan 2 2024)
N1 G90
N2 G20
( **BEGIN** )
( Created 09:05:01 07-03-24 from drill/countersink files )
( Tool 0 0.0472"/1.200mm V90°  {Z-0.0236"/-0.600mm, TH00}  )
( Tool 1 0.0787"/2.000mm V90°  {Z-0.0394"/-1.000mm, TH00}  )
( *** Countersing 0.047 T0 0.0472"/1.200mm V90° S60000 PR40.0 {Z-0.0236"/-0.600mm, TH00} *** )
N3 M05 T0 M06 S60000 ( Countersink: 0.0472"/1.200mm V90°  {Z-0.0236"/-0.600mm, TH00}  )
N4 M03
N5 G0 X0.50000 Y0.50000 Z0.15000
N6 G1 Z-0.02362 F40.0
N7 G0 Z0.15000
N9 X1.25000
N10 G1 Z-0.02362 F40.0
N11 G0 Z0.15000
( *** Countersing 0.079 T1 0.0787"/2.000mm V90° S60000 PR40.0 {Z-0.0394"/-1.000mm, TH00} *** )
N12 M05 T1 M06 S60000 ( Countersink: 0.0787"/2.000mm V90°  {Z-0.0394"/-1.000mm, TH00}  )
N13 M03
N14 G0 X2.50000 Y0.75000 Z0.15000
N15 G1 Z-0.03937 F40.0
N16 G0 Z0.15000
( **END** )
N17 M09
N18 M05
N19 M02
