#define								#define											#dÉiqsoÿÿÿÿÿ];
x[3];x[3;

]
;
+xK8];
[4];8dx[:
+x[4];4];
x[3];
			cx[8]plai
+ÿÿÿÿÿx[3];
			cxXn[4];
;
[4];ine88­­ x N